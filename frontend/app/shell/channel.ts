import { decodeBase64 } from './base64'

/** Prefix of the string a channel is replaced with when it is sent to the host. */
export const CHANNEL_MARKER_PREFIX = '__CHANNEL__:'

const channels = new Map<number, Channel>()
let nextId = 1

/**
 * A stream of byte messages from the host. Pass it anywhere inside a command's
 * arguments; the host then sends data to it under the channel's id.
 */
export class Channel<T extends Uint8Array = Uint8Array> {
  readonly id: number
  onmessage: (message: T) => void

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextId++
    this.onmessage = onmessage
    channels.set(this.id, this as unknown as Channel)
  }

  /** The string that stands for this channel in the arguments sent to the host. */
  get marker(): string {
    return `${CHANNEL_MARKER_PREFIX}${this.id}`
  }
}

/** Hands base64 data from the host to the channel with that id; unknown ids are dropped. */
export function deliverToChannel(id: number, base64: string): void {
  const channel = channels.get(id)
  if (!channel) return
  channel.onmessage(decodeBase64(base64))
}

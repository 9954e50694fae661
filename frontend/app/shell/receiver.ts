import { deliverToChannel } from './channel'
import { dispatchEvent } from './listeners'
import type { ShellReceiver } from './types'

// The host pushes events and channel data into the page by calling these.
const receiver: ShellReceiver = Object.freeze({
  emit: (name: string, payload: unknown) => dispatchEvent(name, payload),
  channel: (id: number, base64: string) => deliverToChannel(id, base64),
})

window.__BRINVALE_IPC__ = receiver

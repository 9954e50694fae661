/** What the page posts to the native host for every command call. */
export interface ShellRequest {
  cmd: string
  args: unknown
  /** Events to subscribe to before the command runs. */
  listen?: string[]
  /** Events to stop delivering before the command runs. */
  unlisten?: string[]
  /** The reply may carry events that were waiting (see ShellReplyEvents). */
  withEvents?: boolean
}

/** A command's reply: a JSON value, raw bytes as base64 text, or an error text. */
export type ShellReply = ({ ok: unknown } | { bytes: string } | { error: string }) & ShellReplyEvents

/** Events the host had waiting for the page, as [name, payload] in their order. */
export interface ShellReplyEvents {
  events?: [string, unknown][]
}

/**
 * The WebKit script message handler registered by the host (message with reply).
 * The reply comes as the JSON text of a ShellReply: one string crosses between the
 * processes far faster than a cloned object graph of a big listing.
 */
export interface ShellMessageHandler {
  postMessage(message: ShellRequest): Promise<string>
}

/** Entry points the host calls from its side through script evaluation. */
export interface ShellReceiver {
  emit(name: string, payload: unknown): void
  channel(id: number, base64: string): void
}

declare global {
  interface Window {
    webkit?: {
      messageHandlers?: {
        brinvale?: ShellMessageHandler
      }
    }
    __BRINVALE_IPC__?: ShellReceiver
  }
}

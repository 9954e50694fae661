/** What the page posts to the native host for every command call. */
export interface ShellRequest {
  cmd: string
  args: unknown
}

/** The host's answer to a command call. */
/** A command's reply: a JSON value, raw bytes as base64 text, or an error text. */
export type ShellReply = { ok: unknown } | { bytes: string } | { error: string }

/** The WebKit script message handler registered by the host (message with reply). */
export interface ShellMessageHandler {
  postMessage(message: ShellRequest): Promise<ShellReply>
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

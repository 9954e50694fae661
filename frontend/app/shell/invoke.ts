import './receiver'
import { serializeArgs } from './args'
import { decodeBase64 } from './base64'
import type { ShellReply } from './types'

export const BRIDGE_UNAVAILABLE = 'Brinvale shell bridge is not available'

function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}

function isReply(value: unknown): value is ShellReply {
  return typeof value === 'object' && value !== null && ('ok' in value || 'bytes' in value || 'error' in value)
}

/**
 * Calls a command of the native host. Resolves with the reply's `ok` value (a
 * Uint8Array for commands that answer raw bytes) and rejects with the host's
 * error text as a plain string.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.brinvale
  if (!handler) throw BRIDGE_UNAVAILABLE

  let reply: unknown
  try {
    reply = await handler.postMessage({ cmd, args: serializeArgs(args) })
  } catch (error) {
    throw errorText(error)
  }

  if (!isReply(reply)) throw `Invalid reply from the shell to "${cmd}"`
  if ('error' in reply) throw errorText(reply.error)
  if ('bytes' in reply) return decodeBase64(reply.bytes) as T
  return reply.ok as T
}

import './receiver'
import { serializeArgs } from './args'
import { decodeBase64 } from './base64'
import { dispatchEvent } from './listeners'
import { takeSubscriptionChanges } from './subscriptions'
import type { ShellReply, ShellRequest } from './types'

export const BRIDGE_UNAVAILABLE = 'Brinvale shell bridge is not available'

function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}

function isReply(value: unknown): value is ShellReply {
  return typeof value === 'object' && value !== null && ('ok' in value || 'bytes' in value || 'error' in value)
}

/** The reply in the host's JSON text, or null when the text is not one. */
function parseReply(text: unknown): ShellReply | null {
  if (typeof text !== 'string') return null
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  if (!isReply(value)) return null
  handOnEvents(value)
  return value
}

/**
 * Events the host had waiting when it answered travel in front of the reply; they reach
 * their handlers in order before the call resolves, as if each had come on its own.
 */
function handOnEvents(reply: ShellReply) {
  const events: unknown = reply.events
  if (!Array.isArray(events)) return
  for (const event of events) {
    if (Array.isArray(event) && typeof event[0] === 'string') dispatchEvent(event[0], event[1])
  }
}

/**
 * Calls a command of the native host. Resolves with the reply's `ok` value (a
 * Uint8Array for commands that answer raw bytes) and rejects with the host's
 * error text as a plain string.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.brinvale
  if (!handler) throw BRIDGE_UNAVAILABLE

  const message: ShellRequest = { cmd, args: serializeArgs(args), withEvents: true }
  const along = takeSubscriptionChanges()
  if (along) Object.assign(message, along)
  let text: unknown
  try {
    text = await handler.postMessage(message)
  } catch (error) {
    throw errorText(error)
  }

  const reply = parseReply(text)
  if (!reply) throw `Invalid reply from the shell to "${cmd}"`
  if ('error' in reply) throw errorText(reply.error)
  if ('bytes' in reply) return decodeBase64(reply.bytes) as T
  return reply.ok as T
}

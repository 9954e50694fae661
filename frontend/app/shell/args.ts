import { Channel } from './channel'

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false
  const proto = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === null
}

/**
 * Copies command arguments for the host, replacing every Channel (at any depth
 * in plain objects and arrays) by its marker string. Other values, byte arrays
 * included, are passed as they are.
 */
export function serializeArgs(value: unknown): unknown {
  if (value instanceof Channel) return value.marker
  if (Array.isArray(value)) return value.map(serializeArgs)
  if (isPlainObject(value)) {
    const copy: Record<string, unknown> = {}
    for (const [key, item] of Object.entries(value)) {
      copy[key] = serializeArgs(item)
    }
    return copy
  }
  return value
}

/**
 * The bytes of a binary command answer. The page's bridge hands a byte answer
 * over as an object keyed by index rather than as a typed array, so every
 * form is accepted here: a typed array, an ArrayBuffer, a list of numbers,
 * or an object whose keys are the indexes.
 */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value
  if (value instanceof ArrayBuffer) return new Uint8Array(value)
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
  if (Array.isArray(value)) return Uint8Array.from(value)
  if (typeof value === 'object' && value !== null) {
    const indexed = value as Record<string, number>
    const length = Object.keys(indexed).length
    const bytes = new Uint8Array(length)
    for (let i = 0; i < length; i++) bytes[i] = indexed[i] ?? 0
    return bytes
  }
  return new Uint8Array(0)
}

/**
 * The bytes of a binary command answer. `invoke` hands raw-byte answers over as
 * a Uint8Array; other views, an ArrayBuffer or a list of numbers are accepted
 * too, and anything else reads as no bytes.
 */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value
  if (value instanceof ArrayBuffer) return new Uint8Array(value)
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
  if (Array.isArray(value)) return Uint8Array.from(value)
  return new Uint8Array(0)
}

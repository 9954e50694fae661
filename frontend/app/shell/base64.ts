type Base64Decoder = (text: string) => Uint8Array

/** The engine's own decoder where it has one (no loop over the bytes in script). */
const nativeDecoder = (Uint8Array as unknown as { fromBase64?: Base64Decoder }).fromBase64?.bind(Uint8Array)

function decodeByLoop(text: string): Uint8Array {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) {
    bytes[i] = binary.charCodeAt(i)
  }
  return bytes
}

/** Decodes standard base64 (as sent by the host) into bytes. */
export function decodeBase64(text: string): Uint8Array {
  return nativeDecoder ? nativeDecoder(text) : decodeByLoop(text)
}

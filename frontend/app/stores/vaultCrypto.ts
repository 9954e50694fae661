/**
 * The cryptography of the password vault and of encrypted backups: PBKDF2-HMAC-SHA-256
 * key derivation and AES-256-GCM through Web Crypto, and the document and backup formats.
 * Keys never leave memory (they are not extractable).
 */

/** Iterations used for every new vault document and backup. */
export const KDF_ITERATIONS = 600_000
/** Iterations of documents and backups written before the count was raised; also the count of a document without one. */
export const LEGACY_KDF_ITERATIONS = 100_000
/**
 * The counts a document or backup may carry, both ends included: other programs and
 * older versions write other counts, and no count beyond the upper end makes a file
 * from elsewhere hold the page for long.
 */
export const MIN_KDF_ITERATIONS = 10_000
export const MAX_KDF_ITERATIONS = 1_000_000

const SALT_BYTES = 16
const IV_BYTES = 12
export const MIN_BACKUP_PASSWORD_LENGTH = 4

/** Encrypted with the master key into every vault: decrypting it proves the password. Never change it. */
export const PASSWORD_CHECK_MARKER = 'brinvale-vault-check-v1!'

export const BACKUP_FORMAT = 'brinvale-encrypted-backup'

export const BACKUP_ERRORS = Object.freeze({
  shortPassword: 'Backup password must be at least 4 characters long.',
  noPassword: 'Please enter the backup password.',
  notJson: 'Selected file is not valid JSON.',
  notBackup: 'Selected file is not a valid Brinvale encrypted backup.',
  badKdf: 'Backup file has unsupported key derivation parameters.',
  cannotDecrypt: 'Incorrect backup password or corrupted backup file.',
  malformed: 'Decrypted backup content is malformed.',
  noProfiles: 'Backup payload is missing connection profiles.',
})

export const VAULT_BAD_KDF = 'Vault file has unsupported key derivation parameters.'

export interface EncryptedValue {
  iv: string
  ciphertext: string
}

export interface VaultDocument {
  version: number
  salt: string
  iterations: number
  check: EncryptedValue
  entries: Record<string, EncryptedValue>
}

export interface BackupPayload {
  version: number
  exportedAt: string
  profiles: unknown[]
  secrets: Record<string, string>
  localBookmarks: string[]
  remoteBookmarks: string[]
}

function subtle(): SubtleCrypto {
  return globalThis.crypto.subtle
}

export function randomBytes(count: number): Uint8Array<ArrayBuffer> {
  return globalThis.crypto.getRandomValues(new Uint8Array(count))
}

export function toBase64(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  return btoa(binary)
}

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

export async function deriveKey(password: string, salt: Uint8Array<ArrayBuffer>, iterations: number): Promise<CryptoKey> {
  const material = await subtle().importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey'])
  return subtle().deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  )
}

/** Encrypts a text under a fresh initialisation vector. */
export async function encryptText(key: CryptoKey, text: string): Promise<EncryptedValue> {
  const iv = randomBytes(IV_BYTES)
  const sealed = await subtle().encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode(text))
  return { iv: toBase64(iv), ciphertext: toBase64(new Uint8Array(sealed)) }
}

/** Decrypts a value; fails on a wrong key or damaged data. */
export async function decryptText(key: CryptoKey, value: EncryptedValue): Promise<string> {
  const opened = await subtle().decrypt({ name: 'AES-GCM', iv: fromBase64(value.iv) }, key, fromBase64(value.ciphertext))
  return new TextDecoder('utf-8', { fatal: true }).decode(opened)
}

/** A new salt and the key derived from it with the current iteration count. */
export async function freshKey(password: string): Promise<{ salt: string; key: CryptoKey }> {
  const salt = randomBytes(SALT_BYTES)
  return { salt: toBase64(salt), key: await deriveKey(password, salt, KDF_ITERATIONS) }
}

/** The iteration count a stored document or backup asks for: a missing or zero count is the old default. */
export function storedIterations(value: unknown): number {
  const count = typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0
  return count === 0 ? LEGACY_KDF_ITERATIONS : count
}

export function isAcceptedIterations(count: number): boolean {
  return Number.isInteger(count) && count >= MIN_KDF_ITERATIONS && count <= MAX_KDF_ITERATIONS
}

/** A loaded text as a vault document, or null when it is none (no version, salt or check). */
export function parseVaultDocument(text: string | null): VaultDocument | null {
  if (!text) return null
  const parsed: unknown = JSON.parse(text)
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null
  const doc = parsed as Partial<VaultDocument>
  if (!doc.version || !doc.salt || !doc.check) return null
  const entries = typeof doc.entries === 'object' && doc.entries !== null ? doc.entries : {}
  return { version: doc.version, salt: doc.salt, iterations: storedIterations(doc.iterations), check: doc.check, entries }
}

export function vaultDocumentText(doc: VaultDocument): string {
  return JSON.stringify(
    { version: doc.version, salt: doc.salt, iterations: doc.iterations, check: doc.check, entries: doc.entries },
    null,
    2,
  )
}

/** The backup file's text: the payload encrypted under a key of its own (fresh salt). */
export async function encryptBackupPayload(payload: BackupPayload, password: string): Promise<string> {
  if (!password || password.length < MIN_BACKUP_PASSWORD_LENGTH) throw new Error(BACKUP_ERRORS.shortPassword)
  const { salt, key } = await freshKey(password)
  const sealed = await encryptText(key, JSON.stringify(payload))
  const file = {
    app: 'Brinvale',
    format: BACKUP_FORMAT,
    version: 1,
    exportedAt: payload.exportedAt,
    kdf: 'PBKDF2-HMAC-SHA256',
    cipher: 'AES-256-GCM',
    iterations: KDF_ITERATIONS,
    salt,
    iv: sealed.iv,
    ciphertext: sealed.ciphertext,
  }
  return JSON.stringify(file, null, 2)
}

function stringsOf(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []
}

/** Checks and decrypts a backup file's text; every refusal carries its own text. */
export async function decryptBackupPayload(text: string, password: string): Promise<BackupPayload> {
  if (!password) throw new Error(BACKUP_ERRORS.noPassword)
  let file: Record<string, unknown>
  try {
    file = JSON.parse(text)
  } catch {
    throw new Error(BACKUP_ERRORS.notJson)
  }
  if (typeof file !== 'object' || file === null || file.format !== BACKUP_FORMAT
    || typeof file.salt !== 'string' || typeof file.iv !== 'string' || typeof file.ciphertext !== 'string') {
    throw new Error(BACKUP_ERRORS.notBackup)
  }
  const iterations = storedIterations(file.iterations)
  if (!isAcceptedIterations(iterations)) throw new Error(BACKUP_ERRORS.badKdf)
  let plain: string
  try {
    const key = await deriveKey(password, fromBase64(file.salt), iterations)
    plain = await decryptText(key, { iv: file.iv, ciphertext: file.ciphertext })
  } catch {
    throw new Error(BACKUP_ERRORS.cannotDecrypt)
  }
  let payload: Record<string, unknown>
  try {
    payload = JSON.parse(plain)
  } catch {
    throw new Error(BACKUP_ERRORS.malformed)
  }
  if (typeof payload !== 'object' || payload === null || !Array.isArray(payload.profiles)) {
    throw new Error(BACKUP_ERRORS.noProfiles)
  }
  const secrets = typeof payload.secrets === 'object' && payload.secrets !== null ? payload.secrets as Record<string, string> : {}
  return {
    version: 1,
    exportedAt: typeof payload.exportedAt === 'string' ? payload.exportedAt : new Date().toISOString(),
    profiles: payload.profiles,
    secrets,
    localBookmarks: stringsOf(payload.localBookmarks),
    remoteBookmarks: stringsOf(payload.remoteBookmarks),
  }
}

import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { saveFileDialog } from '~/api/app'
import * as connectionsApi from '~/api/connections'
import type { SavedConnectionProfile } from '~/types/connections'
import { BOOKMARK_KEYS } from '~/utils/storageKeys'
import {
  BACKUP_ERRORS,
  MIN_BACKUP_PASSWORD_LENGTH,
  PASSWORD_CHECK_MARKER,
  VAULT_BAD_KDF,
  decryptBackupPayload,
  decryptText,
  deriveKey,
  encryptBackupPayload,
  encryptText,
  freshKey,
  fromBase64,
  isAcceptedIterations,
  parseVaultDocument,
  vaultDocumentText,
  KDF_ITERATIONS,
  type BackupPayload,
  type EncryptedValue,
  type VaultDocument,
} from './vaultCrypto'

export type VaultModalMode = 'unlock' | 'setup' | 'change'

export const VAULT_NOT_INITIALIZED = 'Vault is not initialized. Please set a master password first.'
export const EXPORT_NEEDS_UNLOCK = 'Unlock your Master Password Vault first to include saved passwords in the backup.'
export const IMPORT_UNLOCK_CANCELLED = 'Master Password Vault unlock cancelled. Unlock your vault to restore saved passwords.'
export const BOOKMARKS_UPDATED_EVENT = 'brinvale:bookmarks-updated'

export interface ExportResult { savedPath: string | null; profileCount: number; secretCount: number }
export interface ImportResult { profileCount: number; secretCount: number; bookmarkCount: number }

function readBookmarkList(key: string): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(key) ?? '[]')
    return Array.isArray(parsed) ? parsed.filter((item): item is string => typeof item === 'string') : []
  } catch {
    return []
  }
}

function distinct(items: string[]): string[] {
  return [...new Set(items)]
}

/**
 * The master-password vault: the secrets of saved connections, encrypted under one master
 * password and kept in the vault file; and the encrypted backups of all saved connections.
 * The derived key lives only in memory, so the vault is locked at every start.
 */
export const useVaultStore = defineStore('vault', () => {
  const isInitialized = ref(false)
  const isConfigured = computed(() => isInitialized.value)
  const isUnlocked = ref(false)
  const showModal = ref(false)
  const modalMode = ref<VaultModalMode>('unlock')
  // Not reactive state: the key must never reach a devtools view or a serialiser.
  let vaultDoc: VaultDocument | null = null
  let key: CryptoKey | null = null
  const pendingPrompts: Array<(outcome: boolean) => void> = []
  // Bumped whenever the document changes, so that `hasSecretInVault` is reactive.
  const revision = ref(0)

  function setDocument(doc: VaultDocument | null) {
    vaultDoc = doc
    isInitialized.value = doc !== null
    revision.value += 1
  }

  async function persist() {
    if (!vaultDoc) return
    await connectionsApi.saveVaultFile(vaultDocumentText(vaultDoc))
    revision.value += 1
  }

  async function init(): Promise<void> {
    try {
      setDocument(parseVaultDocument(await connectionsApi.loadVaultFile()))
    } catch (error) {
      console.error('Failed to load vault file:', error)
      setDocument(null)
    }
  }

  async function ensureInit() {
    if (!isInitialized.value) await init()
  }

  async function newDocument(password: string, entries: Record<string, string>): Promise<{ doc: VaultDocument; key: CryptoKey }> {
    const fresh = await freshKey(password)
    const encrypted: Record<string, EncryptedValue> = {}
    for (const [id, secret] of Object.entries(entries)) encrypted[id] = await encryptText(fresh.key, secret)
    const doc = { version: 1, salt: fresh.salt, iterations: KDF_ITERATIONS, check: await encryptText(fresh.key, PASSWORD_CHECK_MARKER), entries: encrypted }
    return { doc, key: fresh.key }
  }

  async function setupMasterPassword(password: string): Promise<boolean> {
    const made = await newDocument(password, {})
    setDocument(made.doc)
    await persist()
    key = made.key
    isUnlocked.value = true
    return true
  }

  async function unlock(password: string): Promise<boolean> {
    if (!vaultDoc) await init()
    if (!vaultDoc) throw new Error(VAULT_NOT_INITIALIZED)
    if (!isAcceptedIterations(vaultDoc.iterations)) throw new Error(VAULT_BAD_KDF)
    let candidate: CryptoKey
    try {
      candidate = await deriveKey(password, fromBase64(vaultDoc.salt), vaultDoc.iterations)
      if (await decryptText(candidate, vaultDoc.check) !== PASSWORD_CHECK_MARKER) return false
    } catch {
      return false
    }
    key = candidate
    isUnlocked.value = true
    return true
  }

  function lock() {
    key = null
    isUnlocked.value = false
  }

  async function changeMasterPassword(current: string, next: string): Promise<boolean> {
    if (!(await unlock(current)) || !key || !vaultDoc) return false
    const plain: Record<string, string> = {}
    for (const [id, value] of Object.entries(vaultDoc.entries)) {
      try {
        plain[id] = await decryptText(key, value)
      } catch (error) {
        console.warn(`Failed to decrypt entry ${id} during password change:`, error)
        return false
      }
    }
    const made = await newDocument(next, plain)
    const old = { doc: vaultDoc, key }
    setDocument(made.doc)
    try {
      await persist()
    } catch (error) {
      setDocument(old.doc)
      key = old.key
      throw error
    }
    key = made.key
    isUnlocked.value = true
    return true
  }

  async function resetVault(): Promise<boolean> {
    try {
      await connectionsApi.deleteVaultFile()
    } catch (error) {
      console.error('Failed to reset vault:', error)
      return false
    }
    setDocument(null)
    lock()
    return true
  }

  function hasSecretInVault(id: string): boolean {
    void revision.value
    return !!vaultDoc && Object.prototype.hasOwnProperty.call(vaultDoc.entries, id)
  }

  function promptUnlock(): Promise<boolean> {
    return (async () => {
      await ensureInit()
      modalMode.value = vaultDoc ? 'unlock' : 'setup'
      showModal.value = true
      return new Promise<boolean>((resolve) => pendingPrompts.push(resolve))
    })()
  }

  function resolvePrompt(outcome: boolean) {
    showModal.value = false
    for (const resolve of pendingPrompts.splice(0)) resolve(outcome)
  }

  /** Holds the key, asking for the master password (or a new one) when it is not held. */
  async function ensureKey(): Promise<boolean> {
    if (key && isUnlocked.value) return true
    return (await promptUnlock()) && key !== null
  }

  async function saveSecret(id: string, secret: string): Promise<boolean> {
    await ensureInit()
    if (!(await ensureKey()) || !key) return false
    if (!vaultDoc) return false
    vaultDoc.entries[id] = await encryptText(key, secret)
    await persist()
    return true
  }

  async function getSecret(id: string): Promise<string | null> {
    await ensureInit()
    if (!hasSecretInVault(id)) return null
    if (!(await ensureKey()) || !key || !vaultDoc) return null
    const entry = vaultDoc.entries[id]
    if (!entry) return null
    try {
      return await decryptText(key, entry)
    } catch (error) {
      console.error('Failed to decrypt secret for profile:', id, error)
      return null
    }
  }

  async function deleteSecret(id: string): Promise<void> {
    await ensureInit()
    if (!vaultDoc || !hasSecretInVault(id)) return
    delete vaultDoc.entries[id]
    await persist()
  }

  async function exportEncryptedBackup(password: string): Promise<ExportResult> {
    if (!password || password.length < MIN_BACKUP_PASSWORD_LENGTH) throw new Error(BACKUP_ERRORS.shortPassword)
    await ensureInit()
    const profiles = await connectionsApi.listProfiles()
    const secrets: Record<string, string> = {}
    if (vaultDoc && Object.keys(vaultDoc.entries).length > 0) {
      if (!(await ensureKey()) || !key) throw new Error(EXPORT_NEEDS_UNLOCK)
      for (const [id, value] of Object.entries(vaultDoc.entries)) {
        try {
          secrets[id] = await decryptText(key, value)
        } catch (error) {
          console.warn(`Skipping unreadable vault secret for ${id}:`, error)
        }
      }
    }
    const exportedAt = new Date().toISOString()
    const payload: BackupPayload = {
      version: 1,
      exportedAt,
      profiles,
      secrets,
      localBookmarks: readBookmarkList(BOOKMARK_KEYS.local),
      remoteBookmarks: readBookmarkList(BOOKMARK_KEYS.remote),
    }
    const text = await encryptBackupPayload(payload, password)
    const savedPath = await saveFileDialog(`brinvale-backup-${exportedAt.slice(0, 10)}.brinvale.json`, text,
      'Brinvale Encrypted Backup (*.json)', 'json')
    return { savedPath, profileCount: profiles.length, secretCount: Object.keys(secrets).length }
  }

  async function importEncryptedBackup(text: string, password: string, replaceExisting = false): Promise<ImportResult> {
    const payload = await decryptBackupPayload(text, password)
    const restore = Object.entries(payload.secrets).filter(([id, secret]) => id !== '' && typeof secret === 'string' && secret !== '')
    await ensureInit()
    if (restore.length > 0) {
      if (!vaultDoc) await setupMasterPassword(password)
      else if (!(await ensureKey()) || !key) throw new Error(IMPORT_UNLOCK_CANCELLED)
      if (!vaultDoc || !key) throw new Error(IMPORT_UNLOCK_CANCELLED)
      const entries: Record<string, EncryptedValue> = replaceExisting ? {} : { ...vaultDoc.entries }
      for (const [id, secret] of restore) entries[id] = await encryptText(key, secret)
      vaultDoc.entries = entries
      await persist()
    } else if (replaceExisting && vaultDoc && key && isUnlocked.value) {
      vaultDoc.entries = {}
      await persist()
    }
    const profiles = (payload.profiles as SavedConnectionProfile[]).map((profile) => ({
      ...profile,
      has_saved_secret: hasSecretInVault(profile.id),
    }))
    const profileCount = await connectionsApi.importProfiles(profiles, replaceExisting)
    try {
      for (const which of ['local', 'remote'] as const) {
        const incoming = which === 'local' ? payload.localBookmarks : payload.remoteBookmarks
        const merged = replaceExisting ? incoming : [...readBookmarkList(BOOKMARK_KEYS[which]), ...incoming]
        localStorage.setItem(BOOKMARK_KEYS[which], JSON.stringify(distinct(merged)))
      }
      window.dispatchEvent(new Event(BOOKMARKS_UPDATED_EVENT))
    } catch {
      // The profiles and secrets are restored; bookmarks are a convenience.
    }
    return {
      profileCount,
      secretCount: restore.length,
      bookmarkCount: payload.localBookmarks.length + payload.remoteBookmarks.length,
    }
  }

  return {
    isInitialized, isConfigured, isUnlocked, showModal, modalMode,
    init, setupMasterPassword, unlock, lock, changeMasterPassword, resetVault,
    hasSecretInVault, saveSecret, getSecret, deleteSecret, promptUnlock, resolvePrompt,
    encryptBackupPayload, decryptBackupPayload, exportEncryptedBackup, importEncryptedBackup,
  }
})

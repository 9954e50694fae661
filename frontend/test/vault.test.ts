import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { eventually, flush, installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

// Each key derivation runs the full 600,000 rounds, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 60_000 })

// The vault against a stand-in back end that keeps "vault.json", the profile file and the
// save dialog's file in memory; the cryptography is Node's own Web Crypto.
const MASTER = 'correct horse'
const LOCAL = 'brinvale_local_bookmarks'
const REMOTE = 'brinvale_remote_bookmarks'

interface Disk {
  vault: string | null
  profiles: any[]
  saved: { defaultName: string; content: string } | null
  failSave: boolean
}
let disk: Disk
let calls: string[]

beforeEach(() => {
  localStorage.clear()
  disk = { vault: null, profiles: [], saved: null, failSave: false }
  calls = []
  installFakeBridge((cmd, args) => {
    calls.push(cmd)
    switch (cmd) {
      case 'vault_load_file': return { ok: disk.vault }
      case 'vault_save_file':
        if (disk.failSave) return { error: 'Disk full' }
        disk.vault = args.content
        return { ok: null }
      case 'vault_delete_file': disk.vault = null; return { ok: null }
      case 'keychain_list_profiles': return { ok: disk.profiles }
      case 'keychain_import_profiles':
        disk.profiles = args.replaceExisting ? args.profiles : [...disk.profiles, ...args.profiles]
        return { ok: args.profiles.length }
      case 'save_file_dialog':
        disk.saved = { defaultName: args.defaultName, content: args.content }
        return { ok: `/tmp/${args.defaultName}` }
      default: return { error: `unexpected ${cmd}` }
    }
  })
})

afterEach(() => {
  removeFakeBridge()
  localStorage.clear()
})

/** A fresh page: a new store that has read the vault file. */
async function freshVault() {
  await loadShell()
  const { useVaultStore } = await import('../app/stores/vault')
  setActivePinia(createPinia())
  const vault = useVaultStore()
  await vault.init()
  return vault
}

async function crypto() {
  return import('../app/stores/vaultCrypto')
}

/** Answers the master password dialog as the user would: unlock, then close it. */
async function answerDialog(vault: Awaited<ReturnType<typeof freshVault>>, password: string | null) {
  await eventually(() => expect(vault.showModal).toBe(true))
  if (password === null) return vault.resolvePrompt(false)
  expect(await vault.unlock(password)).toBe(true)
  vault.resolvePrompt(true)
}

describe('the vault document', () => {
  it.each([
    ['no file', null],
    ['an empty file', ''],
    ['text that is not JSON', 'not json'],
    ['a document without salt', JSON.stringify({ version: 1, check: { iv: 'a', ciphertext: 'b' }, entries: {} })],
  ])('counts %s as no vault, without an error', async (_label, text) => {
    disk.vault = text
    const vault = await freshVault()
    expect(vault.isInitialized).toBe(false)
    expect(vault.isUnlocked).toBe(false)
  })

  it('is set up, locked at the next start, refuses a wrong password and opens with the right one', async () => {
    let vault = await freshVault()
    expect(await vault.setupMasterPassword(MASTER)).toBe(true)
    expect(vault.isUnlocked).toBe(true)
    expect(await vault.saveSecret('prof-1', 'server-pass')).toBe(true)

    const doc = JSON.parse(disk.vault!)
    expect(Object.keys(doc)).toEqual(['version', 'salt', 'iterations', 'check', 'entries'])
    expect(doc).toMatchObject({ version: 1, iterations: 600000 })
    expect(Object.keys(doc.entries)).toEqual(['prof-1'])
    expect(Object.keys(doc.entries['prof-1'])).toEqual(['iv', 'ciphertext'])
    expect(atob(doc.salt)).toHaveLength(16)
    expect(atob(doc.entries['prof-1'].iv)).toHaveLength(12)
    expect(disk.vault).toBe(JSON.stringify(doc, null, 2))
    for (const secret of ['server-pass', MASTER]) {
      expect(disk.vault).not.toContain(secret)
      expect(disk.vault).not.toContain(btoa(secret))
    }

    vault = await freshVault()
    expect(vault.isInitialized).toBe(true)
    expect(vault.isUnlocked).toBe(false)
    expect(await vault.unlock('wrong password')).toBe(false)
    expect(vault.isUnlocked).toBe(false)
    expect(await vault.unlock(MASTER)).toBe(true)
    expect(await vault.getSecret('prof-1')).toBe('server-pass')
    vault.lock()
    expect(vault.isUnlocked).toBe(false)
    expect(vault.isInitialized).toBe(true)
  })

  it('reads a document without a count as made with 100,000 iterations', async () => {
    const { deriveKey, encryptText, toBase64, PASSWORD_CHECK_MARKER } = await crypto()
    const salt = globalThis.crypto.getRandomValues(new Uint8Array(16))
    const key = await deriveKey(MASTER, salt, 100000)
    disk.vault = JSON.stringify({ version: 1, salt: toBase64(salt), check: await encryptText(key, PASSWORD_CHECK_MARKER),
      entries: { p: await encryptText(key, 'old-secret') } })
    const vault = await freshVault()
    expect(await vault.unlock(MASTER)).toBe(true)
    expect(await vault.getSecret('p')).toBe('old-secret')
  })

  it('unlocks a document of any count from 10,000 to 1,000,000, where a wrong password answers false', async () => {
    const { deriveKey, encryptText, toBase64, PASSWORD_CHECK_MARKER } = await crypto()
    for (const iterations of [10000, 200000, 1000000]) {
      const salt = globalThis.crypto.getRandomValues(new Uint8Array(16))
      const key = await deriveKey(MASTER, salt, iterations)
      disk.vault = JSON.stringify({ version: 1, salt: toBase64(salt), iterations, check: await encryptText(key, PASSWORD_CHECK_MARKER),
        entries: { p: await encryptText(key, `secret of ${iterations}`) } })
      const vault = await freshVault()
      expect(await vault.unlock('wrong password'), `${iterations}`).toBe(false)
      expect(vault.isUnlocked).toBe(false)
      expect(await vault.unlock(MASTER), `${iterations}`).toBe(true)
      expect(await vault.getSecret('p')).toBe(`secret of ${iterations}`)
    }
  })

  it('refuses a document whose count lies outside 10,000 to 1,000,000 before deriving anything', async () => {
    const { VAULT_BAD_KDF } = await crypto()
    for (const iterations of [9999, 1000001, -5, 2.5e9]) {
      disk.vault = JSON.stringify({ version: 1, salt: 'c2FsdA==', iterations, check: { iv: 'aXY=', ciphertext: 'Y3Q=' }, entries: {} })
      const vault = await freshVault()
      await expect(vault.unlock(MASTER), `${iterations}`).rejects.toThrow(VAULT_BAD_KDF)
      expect(vault.isUnlocked).toBe(false)
    }
  })

  it('fails to unlock without any vault', async () => {
    const vault = await freshVault()
    await expect(vault.unlock(MASTER)).rejects.toThrow('Vault is not initialized. Please set a master password first.')
  })

  it('changing the master password keeps every secret under new IVs; the old password stops working', async () => {
    let vault = await freshVault()
    await vault.setupMasterPassword(MASTER)
    await vault.saveSecret('a', 'alpha')
    await vault.saveSecret('b', 'beta')
    const before = JSON.parse(disk.vault!)

    expect(await vault.changeMasterPassword('not it', 'new master')).toBe(false)
    expect(JSON.parse(disk.vault!)).toEqual(before)
    expect(await vault.changeMasterPassword(MASTER, 'new master')).toBe(true)
    const after = JSON.parse(disk.vault!)
    expect(after.iterations).toBe(600000)
    expect(after.salt).not.toBe(before.salt)
    for (const id of ['a', 'b']) expect(after.entries[id].iv).not.toBe(before.entries[id].iv)
    expect(after.check.iv).not.toBe(before.check.iv)

    vault = await freshVault()
    expect(await vault.unlock(MASTER)).toBe(false)
    expect(await vault.unlock('new master')).toBe(true)
    expect([await vault.getSecret('a'), await vault.getSecret('b')]).toEqual(['alpha', 'beta'])
  })

  it('a failed save during a password change leaves the old document and key in place', async () => {
    const vault = await freshVault()
    await vault.setupMasterPassword(MASTER)
    await vault.saveSecret('a', 'alpha')
    const before = disk.vault
    disk.failSave = true
    await expect(vault.changeMasterPassword(MASTER, 'new master')).rejects.toThrow('Disk full')
    disk.failSave = false
    expect(disk.vault).toBe(before)
    expect(await vault.getSecret('a')).toBe('alpha')
    expect(await vault.unlock(MASTER)).toBe(true)
  })

  it('resets: the file goes and the vault is no longer set up', async () => {
    const vault = await freshVault()
    await vault.setupMasterPassword(MASTER)
    expect(await vault.resetVault()).toBe(true)
    expect(disk.vault).toBeNull()
    expect([vault.isInitialized, vault.isUnlocked]).toEqual([false, false])
  })
})

describe('secrets on a locked vault', () => {
  async function lockedVaultWith(entries: Record<string, string>) {
    const vault = await freshVault()
    await vault.setupMasterPassword(MASTER)
    for (const [id, secret] of Object.entries(entries)) await vault.saveSecret(id, secret)
    return freshVault()
  }

  it('two requests at once open one dialog, and one unlock answers both', async () => {
    const vault = await lockedVaultWith({ a: 'alpha', b: 'beta' })
    const both = Promise.all([vault.getSecret('a'), vault.getSecret('b')])
    await answerDialog(vault, MASTER)
    expect(await both).toEqual(['alpha', 'beta'])
    expect(vault.showModal).toBe(false)
    expect(vault.modalMode).toBe('unlock')
  })

  it('a cancelled dialog answers null and the vault stays locked', async () => {
    const vault = await lockedVaultWith({ a: 'alpha' })
    const secret = vault.getSecret('a')
    await answerDialog(vault, null)
    expect(await secret).toBeNull()
    expect(vault.isUnlocked).toBe(false)
  })

  it('a profile without an entry answers null without a dialog', async () => {
    const vault = await lockedVaultWith({ a: 'alpha' })
    expect(await vault.getSecret('other')).toBeNull()
    expect(vault.showModal).toBe(false)
  })

  it('a secret is deleted without unlocking', async () => {
    const vault = await lockedVaultWith({ a: 'alpha', b: 'beta' })
    await vault.deleteSecret('a')
    expect(vault.showModal).toBe(false)
    expect(Object.keys(JSON.parse(disk.vault!).entries)).toEqual(['b'])
    expect(vault.hasSecretInVault('a')).toBe(false)
  })

  it('saving the first secret without a vault asks for a new master password', async () => {
    const vault = await freshVault()
    const saved = vault.saveSecret('a', 'alpha')
    await eventually(() => expect(vault.showModal).toBe(true))
    expect(vault.modalMode).toBe('setup')
    await vault.setupMasterPassword(MASTER)
    vault.resolvePrompt(true)
    expect(await saved).toBe(true)
    expect(vault.hasSecretInVault('a')).toBe(true)
  })
})

describe('encrypted backups', () => {
  const profile = (id: string) => ({ id, name: id, host: 'h', port: 22, username: 'u', has_saved_secret: true, created_at: 1 })

  it('export then import into an empty installation round-trips profiles, secrets and bookmarks', async () => {
    let vault = await freshVault()
    await vault.setupMasterPassword(MASTER)
    await vault.saveSecret('p1', 'pass-one')
    disk.profiles = [profile('p1'), { ...profile('p2'), has_saved_secret: false }]
    localStorage.setItem(LOCAL, JSON.stringify(['/home/me', 7]))
    localStorage.setItem(REMOTE, JSON.stringify(['/srv']))
    vault = await freshVault() // locked: the export asks for the master password
    const exported = vault.exportEncryptedBackup('backup-pw')
    await answerDialog(vault, MASTER)
    const result = await exported
    expect(result).toMatchObject({ profileCount: 2, secretCount: 1 })
    expect(disk.saved!.defaultName).toBe(`brinvale-backup-${new Date().toISOString().slice(0, 10)}.brinvale.json`)
    const file = JSON.parse(disk.saved!.content)
    expect(Object.keys(file)).toEqual(['app', 'format', 'version', 'exportedAt', 'kdf', 'cipher', 'iterations', 'salt', 'iv', 'ciphertext'])
    expect(file).toMatchObject({ app: 'Brinvale', format: 'brinvale-encrypted-backup', iterations: 600000 })
    expect(file.salt).not.toBe(JSON.parse(disk.vault!).salt)
    expect(disk.saved!.content).not.toContain('pass-one')

    // Another installation: nothing saved, no vault, one bookmark of its own.
    const backup = disk.saved!.content
    disk.vault = null
    disk.profiles = []
    localStorage.clear()
    localStorage.setItem(LOCAL, JSON.stringify(['/tmp', '/home/me']))
    vault = await freshVault()
    const heard = vi.fn()
    window.addEventListener('brinvale:bookmarks-updated', heard)
    const restored = await vault.importEncryptedBackup(backup, 'backup-pw')
    window.removeEventListener('brinvale:bookmarks-updated', heard)
    expect(restored).toEqual({ profileCount: 2, secretCount: 1, bookmarkCount: 2 })
    expect(disk.profiles.map((p) => [p.id, p.has_saved_secret])).toEqual([['p1', true], ['p2', false]])
    expect(JSON.parse(localStorage.getItem(LOCAL)!)).toEqual(['/tmp', '/home/me'])
    expect(JSON.parse(localStorage.getItem(REMOTE)!)).toEqual(['/srv'])
    expect(heard).toHaveBeenCalledTimes(1)
    // The backup password became the master password of the new vault.
    expect(vault.isUnlocked).toBe(true)
    vault = await freshVault()
    expect(await vault.unlock('backup-pw')).toBe(true)
    expect(await vault.getSecret('p1')).toBe('pass-one')
  })

  it('exporting without a vault gives empty secrets and opens no dialog', async () => {
    const vault = await freshVault()
    disk.profiles = [profile('p1')]
    const result = await vault.exportEncryptedBackup('backup-pw')
    expect(result).toMatchObject({ profileCount: 1, secretCount: 0 })
    expect(vault.showModal).toBe(false)
    const { decryptBackupPayload } = await crypto()
    expect((await decryptBackupPayload(disk.saved!.content, 'backup-pw')).secrets).toEqual({})
  })

  it('a backup made with 100,000 iterations, or without a count, is read', async () => {
    const { deriveKey, encryptText, toBase64, decryptBackupPayload } = await crypto()
    const salt = globalThis.crypto.getRandomValues(new Uint8Array(16))
    const key = await deriveKey('backup-pw', salt, 100000)
    const sealed = await encryptText(key, JSON.stringify({ version: 1, exportedAt: 'x', profiles: [], secrets: { a: 's' } }))
    const file = { format: 'brinvale-encrypted-backup', salt: toBase64(salt), ...sealed }
    for (const extra of [{ iterations: 100000 }, {}, { iterations: 0 }]) {
      const payload = await decryptBackupPayload(JSON.stringify({ ...file, ...extra }), 'backup-pw')
      expect(payload).toEqual({ version: 1, exportedAt: 'x', profiles: [], secrets: { a: 's' }, localBookmarks: [], remoteBookmarks: [] })
    }
  })

  it('a backup made with any count from 10,000 to 1,000,000 is read', async () => {
    const { deriveKey, encryptText, toBase64, decryptBackupPayload } = await crypto()
    for (const iterations of [10000, 200000, 1000000]) {
      const salt = globalThis.crypto.getRandomValues(new Uint8Array(16))
      const key = await deriveKey('backup-pw', salt, iterations)
      const sealed = await encryptText(key, JSON.stringify({ version: 1, exportedAt: 'x', profiles: [], secrets: { a: `${iterations}` } }))
      const text = JSON.stringify({ format: 'brinvale-encrypted-backup', salt: toBase64(salt), iterations, ...sealed })
      expect((await decryptBackupPayload(text, 'backup-pw')).secrets, `${iterations}`).toEqual({ a: `${iterations}` })
    }
  })

  it('every refused backup gives its own text', async () => {
    const { encryptBackupPayload, decryptBackupPayload, deriveKey, encryptText, toBase64, fromBase64 } = await crypto()
    const good = await encryptBackupPayload({ version: 1, exportedAt: 'x', profiles: [], secrets: {}, localBookmarks: [], remoteBookmarks: [] }, 'backup-pw')
    const file = JSON.parse(good)
    const key = await deriveKey('backup-pw', fromBase64(file.salt), 600000)
    const sealedAs = async (text: string) => JSON.stringify({ ...file, ...(await encryptText(key, text)) })
    const cases: Array<[string, string, string, string]> = [
      ['no password', good, '', 'Please enter the backup password.'],
      ['not JSON', '{oops', 'backup-pw', 'Selected file is not valid JSON.'],
      ['another format', JSON.stringify({ ...file, format: 'other' }), 'backup-pw', 'Selected file is not a valid Brinvale encrypted backup.'],
      ['a salt that is no text', JSON.stringify({ ...file, salt: 5 }), 'backup-pw', 'Selected file is not a valid Brinvale encrypted backup.'],
      ['5000 iterations', JSON.stringify({ ...file, iterations: 5000 }), 'backup-pw', 'Backup file has unsupported key derivation parameters.'],
      ['9999 iterations', JSON.stringify({ ...file, iterations: 9999 }), 'backup-pw', 'Backup file has unsupported key derivation parameters.'],
      ['1,000,001 iterations', JSON.stringify({ ...file, iterations: 1000001 }), 'backup-pw', 'Backup file has unsupported key derivation parameters.'],
      ['2,000,000 iterations', JSON.stringify({ ...file, iterations: 2000000 }), 'backup-pw', 'Backup file has unsupported key derivation parameters.'],
      ['a wrong password', good, 'other-pw', 'Incorrect backup password or corrupted backup file.'],
      ['a damaged ciphertext', JSON.stringify({ ...file, ciphertext: toBase64(new Uint8Array(40)) }), 'backup-pw', 'Incorrect backup password or corrupted backup file.'],
      ['content that is not JSON', await sealedAs('{not json'), 'backup-pw', 'Decrypted backup content is malformed.'],
      ['no profiles', await sealedAs('{"version":1}'), 'backup-pw', 'Backup payload is missing connection profiles.'],
    ]
    for (const [label, text, password, message] of cases) {
      await expect(decryptBackupPayload(text, password), label).rejects.toThrow(message)
    }
    await expect(encryptBackupPayload({} as never, 'abc')).rejects.toThrow('Backup password must be at least 4 characters long.')
  })

  it('an import with secrets into a locked vault whose unlock is cancelled restores nothing', async () => {
    let vault = await freshVault()
    await vault.setupMasterPassword(MASTER)
    await vault.saveSecret('mine', 'kept')
    disk.profiles = [profile('p1')]
    await vault.exportEncryptedBackup('backup-pw')
    vault = await freshVault()
    const imported = vault.importEncryptedBackup(disk.saved!.content, 'backup-pw')
    await answerDialog(vault, null)
    await expect(imported).rejects.toThrow('Master Password Vault unlock cancelled. Unlock your vault to restore saved passwords.')
    expect(calls).not.toContain('keychain_import_profiles')
    await flush()
  })
})

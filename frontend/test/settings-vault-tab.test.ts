import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ShellReply } from '../app/shell/types'
import { eventually, installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'
import { mountedParts } from './mount-part'

// The settings dialog's vault tab over a stand-in back end.
vi.setConfig({ testTimeout: 60_000 })

const parts = mountedParts()
const SOME_VAULT = JSON.stringify({ version: 1, salt: 'c2FsdA==', iterations: 600000, check: { iv: 'aXY=', ciphertext: 'Y3Q=' }, entries: {} })
let vaultFile: string | null
let deleteAnswer: ShellReply
let picked: string | null
let saved: string | null

beforeEach(() => {
  vaultFile = SOME_VAULT
  deleteAnswer = { ok: null }
  picked = null
  saved = null
  installFakeBridge((cmd, args) => {
    switch (cmd) {
      case 'vault_load_file': return { ok: vaultFile }
      case 'vault_delete_file':
        if ('ok' in deleteAnswer) vaultFile = null
        return deleteAnswer
      case 'keychain_list_profiles': return { ok: [{ id: 'p', name: 'p', host: 'h', port: 22, username: 'u', has_saved_secret: false, created_at: 1 }] }
      case 'save_file_dialog': saved = args.content; return { ok: '/tmp/backup.json' }
      case 'pick_and_read_file': return { ok: picked }
      case 'keychain_import_profiles': return { ok: args.profiles.length }
      default: return { ok: null }
    }
  })
})

afterEach(() => {
  parts.unmountAll()
  removeFakeBridge()
})

async function mountTab() {
  await loadShell()
  const { default: VaultTab } = await import('../app/components/settings/VaultTab.vue')
  const { useVaultStore } = await import('../app/stores/vault')
  const part = parts.mount(VaultTab, {}, [])
  const vault = useVaultStore()
  await vault.init()
  await part.settle()
  return { part, vault }
}

describe('the vault tab', () => {
  it('Confirm Reset keeps the confirmation open with the error when the reset fails, and closes it when it works', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { part } = await mountTab()
    expect(part.query('.vault-state-badge')?.textContent).toBe('Locked')
    await part.click(part.query('.vault-reset'))
    deleteAnswer = { error: 'Permission denied' }
    await part.click(part.query('.vault-confirm-reset'))
    await eventually(() => expect(part.query('.vault-reset-error')?.textContent).toBe('Failed to reset vault'))
    expect(part.query('.vault-reset-confirmation')).not.toBeNull()
    expect(part.query('.vault-state-badge')?.textContent).toBe('Locked')

    deleteAnswer = { ok: null }
    await part.click(part.query('.vault-confirm-reset'))
    await eventually(() => expect(part.query('.vault-reset-confirmation')).toBeNull())
    expect(part.query('.vault-state-badge')?.textContent).toBe(' Not Configured ')
    expect(part.byText('Set Up Master Password')).toBeTruthy()
  })

  it('opens the password dialog for set-up or change through the store', async () => {
    vaultFile = null
    const { part, vault } = await mountTab()
    await part.click(part.byText('Set Up Master Password'))
    expect([vault.showModal, vault.modalMode]).toEqual([true, 'setup'])
  })

  it('exports a backup after checking the two passwords, and reads a chosen backup back with its own errors', async () => {
    vaultFile = null
    const { part } = await mountTab()
    await part.click(part.byText('Export Encrypted Backup'))
    await part.type('input[placeholder="Backup password (min 4 chars)"]', 'pass1')
    await part.type('input[placeholder="Confirm backup password"]', 'pass2')
    await part.click(part.byText('Save Backup File...'))
    expect(part.query('.vault-backup-message')?.textContent?.trim()).toBe('Backup passwords do not match.')
    await part.type('input[placeholder="Confirm backup password"]', 'pass1')
    await part.click(part.byText('Save Backup File...'))
    await eventually(() => expect(part.query('.vault-backup-message')?.textContent?.trim()).toBe('Exported 1 profile and 0 vault credentials.'))

    picked = saved
    await part.click(part.byText('Import Backup...'))
    await part.type('input[placeholder="Enter backup file password"]', 'wrong')
    await part.click(part.byText('Decrypt & Restore'))
    await eventually(() => expect(part.query('.vault-backup-message')?.textContent?.trim()).toBe('Incorrect backup password or corrupted backup file.'))
    await part.type('input[placeholder="Enter backup file password"]', 'pass1')
    await part.click(part.byText('Decrypt & Restore'))
    await eventually(() => expect(part.query('.vault-backup-message')?.textContent?.trim()).toBe('Restored 1 profile and 0 vault credentials.'))
  })
})

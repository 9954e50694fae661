import { createPinia, setActivePinia } from 'pinia'
import { createApp, defineComponent, effectScope, h, nextTick, ref, type App } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ShellReply } from '../app/shell/types'
import type { SavedConnectionProfile } from '../app/types/connections'
import { eventually, flush, installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

// The connection manager and the master password dialog together, as the frame shows them,
// over a stand-in back end: profiles and the vault file in memory, connects recorded.
vi.setConfig({ testTimeout: 60_000 })

const MASTER = 'master-pw'
const base = { host: 'srv.example', port: 22, username: 'deploy', created_at: 1 }
const profile = (id: string, extra: Partial<SavedConnectionProfile> = {}): SavedConnectionProfile =>
  ({ id, name: `Server ${id}`, has_saved_secret: false, ...base, ...extra })

let profiles: SavedConnectionProfile[]
let vaultFile: string | null
let connectAnswer: ShellReply
let keychainSecrets: Record<string, string>
let bridge: ReturnType<typeof installFakeBridge>
let app: App | null = null
let host: HTMLElement
let events: string[][]

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  profiles = []
  vaultFile = null
  keychainSecrets = {}
  connectAnswer = { ok: 'session-1' }
  events = []
  bridge = installFakeBridge((cmd, args) => {
    switch (cmd) {
      case 'keychain_list_profiles': return { ok: profiles }
      case 'keychain_save_profile':
        profiles = [...profiles.filter((p) => p.id !== args.profile.id), args.profile]
        return { ok: args.profile }
      case 'keychain_get_secret': return { ok: keychainSecrets[args.id] ?? null }
      case 'vault_load_file': return { ok: vaultFile }
      case 'vault_save_file': vaultFile = args.content; return { ok: null }
      case 'vault_delete_file': vaultFile = null; return { ok: null }
      case 'ssh_connect': case 'ftp_connect': return connectAnswer
      case 'keychain_delete_profile': profiles = profiles.filter((p) => p.id !== args.id); return { ok: null }
      case 'keychain_rename_profile':
        profiles = profiles.map((p) => (p.id === args.id ? { ...p, name: args.newName } : p))
        return { ok: profiles.find((p) => p.id === args.id) }
      case 'keychain_rename_group': {
        const moved = profiles.filter((p) => p.group === args.oldName)
        profiles = profiles.map((p) => (p.group === args.oldName ? { ...p, group: args.newName || null } : p))
        return { ok: moved.length }
      }
      default: return { ok: null }
    }
  })
})

afterEach(() => {
  app?.unmount()
  app = null
  host?.remove()
  removeFakeBridge()
  vi.restoreAllMocks()
})

async function settle() {
  for (let i = 0; i < 3; i++) {
    await nextTick()
    await flush()
  }
}

async function mountManager() {
  await loadShell()
  const { default: ConnectionManagerModal } = await import('../app/components/connections/ConnectionManagerModal.vue')
  const { default: MasterPasswordModal } = await import('../app/components/connections/MasterPasswordModal.vue')
  const { useVaultStore } = await import('../app/stores/vault')
  const pinia = createPinia()
  setActivePinia(pinia)
  const Root = defineComponent({
    render: () => [
      h(ConnectionManagerModal, { onClose: () => events.push(['close']), onConnected: (id: string) => events.push(['connected', id]) }),
      h(MasterPasswordModal),
    ],
  })
  host = document.createElement('div')
  document.body.appendChild(host)
  app = createApp(Root)
  app.use(pinia)
  app.mount(host)
  await settle()
  return useVaultStore()
}

/** A vault on disk holding the given secrets, locked as after a start. */
async function lockedVault(secrets: Record<string, string>) {
  await loadShell()
  const { useVaultStore } = await import('../app/stores/vault')
  setActivePinia(createPinia())
  const vault = useVaultStore()
  await vault.setupMasterPassword(MASTER)
  for (const [id, secret] of Object.entries(secrets)) await vault.saveSecret(id, secret)
}

const query = <T extends HTMLElement = HTMLElement>(css: string) => host.querySelector<T>(css)
const text = (css: string) => query(css)?.textContent?.replace(/\s+/g, ' ').trim() ?? null
const logLines = () => [...host.querySelectorAll('.connection-log-lines > div')].map((line) => line.textContent!.replace(/^\[[\d:]+\] /, '').trim())
const connects = () => bridge.calls.filter((c) => c.cmd === 'ssh_connect' || c.cmd === 'ftp_connect')

async function click(element: Element | null | undefined) {
  if (!element) throw new Error('nothing to click')
  ;(element as HTMLElement).click()
  await settle()
}
function byText(label: string, within: ParentNode = host) {
  return [...within.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)
}
async function type(css: string, value: string) {
  const input = query<HTMLInputElement>(css)!
  input.value = value
  input.dispatchEvent(new Event('input'))
  await settle()
}
async function submitMaster() {
  await click(query('.master-password-submit'))
  await eventually(() => expect(query('.master-password-submit')?.hasAttribute('disabled') ?? false).toBe(false))
  await settle()
}
async function connectRow(id: string) {
  await click(query(`[data-profile-id="${id}"] .profile-connect`))
}
const escape = async () => {
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
  await settle()
}

describe('quick connect from a row', () => {
  it('a Password profile without a saved secret opens the password prompt', async () => {
    profiles = [profile('a')]
    await mountManager()
    await connectRow('a')
    expect(query('.password-prompt')).not.toBeNull()
    expect(text('.password-prompt h3')).toBe('Enter Password (SFTP)')
    expect(logLines()).toContain('No saved password found. Waiting for password input...')
    expect(connects()).toEqual([])
  })

  it('a vault entry on a locked vault asks for the master password; a cancel stops without a prompt', async () => {
    await lockedVault({ a: 'server-pw' })
    profiles = [profile('a', { has_saved_secret: true })]
    await mountManager()
    expect(query('[data-profile-id="a"] .badge-vault')).not.toBeNull()
    await connectRow('a')
    expect(query('.master-password-modal')?.dataset.mode).toBe('unlock')
    await click(byText('Cancel', query('.master-password-modal')!))
    expect(logLines()).toContain('Master password unlock cancelled.')
    expect(query('.password-prompt')).toBeNull()
    expect(connects()).toEqual([])
  })

  it('after the unlock the saved password is sent inside the connect call only', async () => {
    await lockedVault({ a: 'server-pw' })
    profiles = [profile('a', { has_saved_secret: true, default_remote_path: '/srv' })]
    await mountManager()
    await connectRow('a')
    await type('input[name="master-password"]', 'wrong')
    await submitMaster()
    expect(text('.master-password-error')).toBe('Incorrect master password')
    await type('input[name="master-password"]', MASTER)
    await submitMaster()
    await eventually(() => expect(events).toEqual([['connected', 'session-1'], ['close']]))
    expect(connects()[0]!.args.config).toMatchObject({ host: 'srv.example', port: 22, username: 'deploy', auth: { type: 'Password', value: 'server-pw' } })
    const stored = JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage })
    expect(stored).not.toContain('server-pw')
    expect(stored).not.toContain(btoa('server-pw'))
  })

  it.each<[string, Partial<SavedConnectionProfile>, Record<string, string>, string, object]>([
    ['a secret only in the credential store is read from it', { has_saved_secret: true }, { a: 'legacy-pw' }, 'ssh_connect',
      { config: expect.objectContaining({ auth: { type: 'Password', value: 'legacy-pw' } }) }],
    ['a key file without a stored passphrase leaves the passphrase out', { auth_type: 'KeyFile', key_path: '/k/id' }, {}, 'ssh_connect',
      { config: expect.objectContaining({ auth: { type: 'KeyFile', value: { path: '/k/id' } } }) }],
    ['an agent profile uses the agent', { auth_type: 'Agent' }, {}, 'ssh_connect',
      { config: expect.objectContaining({ auth: { type: 'Agent' } }) }],
    ['an FTP profile never allows untrusted certificates', { protocol: 'ftp', port: 21, has_saved_secret: true, allow_invalid_certs: true }, { a: 'ftp-pw' },
      'ftp_connect', { host: 'srv.example', port: 21, username: 'deploy', password: 'ftp-pw', secure: false, allowInvalidCerts: false }],
    ['an FTPS profile sends its own certificate choice', { protocol: 'ftps', port: 21, has_saved_secret: true, allow_invalid_certs: true }, { a: 'ftp-pw' },
      'ftp_connect', { host: 'srv.example', port: 21, username: 'deploy', password: 'ftp-pw', secure: true, allowInvalidCerts: true }],
  ])('%s', async (_label, extra, stored, command, args) => {
    keychainSecrets = stored
    profiles = [profile('a', extra)]
    await mountManager()
    await connectRow('a')
    await eventually(() => expect(events).toEqual([['connected', 'session-1'], ['close']]))
    expect(connects().map((c) => [c.cmd, c.args])).toEqual([[command, args]])
  })

  it('a refused login shows the readable error in the banner and the log', async () => {
    keychainSecrets = { a: 'bad' }
    profiles = [profile('a', { has_saved_secret: true })]
    connectAnswer = { error: 'Authentication failed: invalid password' }
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountManager()
    await connectRow('a')
    expect(text('.manager-error')).toBe("Authentication failed: Invalid credentials for user 'deploy'.")
    expect(logLines().at(-1)).toBe("Error: Authentication failed: Invalid credentials for user 'deploy'.")
    expect(events).toEqual([])
  })
})

describe('the password prompt', () => {
  it('remembering on a locked vault whose unlock is cancelled shows the cancellation and does not connect', async () => {
    await lockedVault({ other: 'x' })
    profiles = [profile('a')]
    await mountManager()
    await connectRow('a')
    await type('input[name="prompt-password"]', 'typed-pw')
    await click(query('.password-prompt-connect'))
    expect(query('.master-password-modal')?.dataset.mode).toBe('unlock')
    await click(byText('Cancel', query('.master-password-modal')!))
    await eventually(() => expect(text('.password-prompt-error')).toBe(
      'Master password vault unlock was cancelled. Uncheck "Remember password in Encrypted Vault" to connect without saving.'))
    expect(connects()).toEqual([])
    expect(vaultFile).not.toContain('"a"')
  })

  it('remembering without a vault creates one, stores the password and marks the profile', async () => {
    profiles = [profile('a')]
    const vault = await mountManager()
    await connectRow('a')
    await type('input[name="prompt-password"]', 'typed-pw')
    await click(query('.password-prompt-connect'))
    expect(query('.master-password-modal')?.dataset.mode).toBe('setup')
    await type('input[name="master-password"]', MASTER)
    await type('input[name="confirm-master-password"]', MASTER)
    await submitMaster()
    await eventually(() => expect(events).toEqual([['connected', 'session-1'], ['close']]))
    expect(vault.hasSecretInVault('a')).toBe(true)
    expect(profiles[0]!.has_saved_secret).toBe(true)
    expect(bridge.calls.filter((c) => c.cmd === 'keychain_save_profile').map((c) => c.args.secret)).toEqual([null])
    expect(vaultFile).not.toContain('typed-pw')
  })
})

describe('the master password dialog', () => {
  it('refuses 3 characters and takes 4 in set-up; the waiting caller gets true', async () => {
    const vault = await mountManager()
    const outcome = vault.promptUnlock()
    await settle()
    await type('input[name="master-password"]', 'abc')
    await type('input[name="confirm-master-password"]', 'abc')
    await submitMaster()
    expect(text('.master-password-error')).toBe('Master password must be at least 4 characters long')
    await type('input[name="master-password"]', 'abcd')
    await type('input[name="confirm-master-password"]', 'abce')
    await submitMaster()
    expect(text('.master-password-error')).toBe('Passwords do not match')
    await type('input[name="confirm-master-password"]', 'abcd')
    await submitMaster()
    expect(await outcome).toBe(true)
    expect(vault.isUnlocked).toBe(true)
  })

  it('Escape closes only the reset confirmation; after a reset the set-up answers the waiting caller', async () => {
    await lockedVault({ a: 'x' })
    const vault = await mountManager()
    const outcome = vault.promptUnlock()
    await settle()
    await type('input[name="master-password"]', 'typed')
    await click(byText('Forgot master password?'))
    expect(text('.master-password-modal h3')).toBe('Reset Master Password Vault?')
    await escape()
    expect(query('.master-password-modal')).not.toBeNull()
    expect(byText('Confirm & Reset')).toBeUndefined()
    await click(byText('Forgot master password?'))
    await click(byText('Confirm & Reset'))
    await eventually(() => expect(query('.master-password-modal')?.dataset.mode).toBe('setup'))
    expect(query<HTMLInputElement>('input[name="master-password"]')!.value).toBe('')
    expect(vaultFile).toBeNull()
    await type('input[name="master-password"]', 'fresh')
    await type('input[name="confirm-master-password"]', 'fresh')
    await submitMaster()
    expect(await outcome).toBe(true)
  })

  it('a wrong current password in change mode leaves the vault as it was', async () => {
    await lockedVault({ a: 'x' })
    const vault = await mountManager()
    const before = vaultFile
    vault.modalMode = 'change'
    vault.showModal = true
    await settle()
    expect(text('.master-password-modal h2')).toBe('Change Master Password')
    await type('input[name="current-master-password"]', 'not it')
    await type('input[name="master-password"]', 'new-pw')
    await type('input[name="confirm-master-password"]', 'new-pw')
    await submitMaster()
    expect(text('.master-password-error')).toBe('Incorrect current master password')
    expect(vaultFile).toBe(before)
    await escape()
    expect(vault.showModal).toBe(false)
  })
})

describe('the form', () => {
  it.each([
    ['sftp', 22, 'ftp', 21], ['ftp', 21, 'sftp', 22], ['sftp', 990, 'ftps', 990], ['sftp', 22, 'ftps', 21],
    ['ftps', 990, 'sftp', 22], ['sftp', 2222, 'ftp', 2222], ['ftp', 2121, 'sftp', 2121],
  ] as const)('switching %s on port %i to %s gives port %i', async (_from, port, to, expected) => {
    const { portForProtocol } = await import('../app/components/connections/useConnectionManager')
    expect(portForProtocol(to, port)).toBe(expected)
  })

  it('"Save Profile Only" with an empty password saves without a secret and without a prompt', async () => {
    await mountManager()
    await click(byText('Create Your First Connection'))
    await type('input[name="host"]', 'new.example')
    await type('input[name="username"]', 'me')
    await click(query('.form-save-only'))
    expect(profiles).toHaveLength(1)
    expect(profiles[0]).toMatchObject({ name: 'me@new.example', host: 'new.example', port: 22, has_saved_secret: false, auth_type: 'Password' })
    expect(query('.master-password-modal')).toBeNull()
    expect(text('.manager-notice')?.replace(/Dismiss$/, '').trim()).toBe('Profile "me@new.example" saved successfully')
  })
})

describe('retrying a Save & Connect that failed', () => {
  it('updates the one profile the first try saved, and connects it once the port is right', async () => {
    connectAnswer = { error: 'Connection refused (os error 111): ConnectionRefused' }
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountManager()
    await click(byText('Create Your First Connection'))
    await type('input[name="profile-name"]', 'Web')
    await type('input[name="host"]', 'srv.example')
    await type('input[name="port"]', '2')
    await type('input[name="username"]', 'deploy')
    await type('input[name="secret"]', 'pw')
    await click(query('input[name="save-to-vault"]'))
    for (let attempt = 0; attempt < 3; attempt++) {
      await click(query('.form-save-connect'))
      await eventually(() => expect(text('.manager-error')).toBe(
        'Connection actively refused on srv.example:2. Verify the host address, port, and that the service is running.'))
    }
    expect(profiles.map((p) => [p.name, p.port])).toEqual([['Web', 2]])
    const { id, created_at: createdAt } = profiles[0]!

    connectAnswer = { ok: 'session-1' }
    await type('input[name="port"]', '22')
    await click(query('.form-save-connect'))
    await eventually(() => expect(events).toEqual([['connected', 'session-1'], ['close']]))
    expect(profiles.map((p) => [p.id, p.name, p.port, p.created_at])).toEqual([[id, 'Web', 22, createdAt]])
    expect(connects().map((c) => c.args.config.port)).toEqual([2, 2, 2, 22])
  })
})

describe('editing a profile', () => {
  async function editRow(id: string) {
    await click(query(`[data-profile-id="${id}"] .profile-edit`))
  }

  it('an empty password keeps the vault secret and the mark', async () => {
    await lockedVault({ a: 'kept-pw' })
    profiles = [profile('a', { has_saved_secret: true })]
    await mountManager()
    await editRow('a')
    expect(query<HTMLInputElement>('input[name="secret"]')!.placeholder).toBe('Enter new password or leave blank to keep existing')
    await type('input[name="profile-name"]', 'Renamed')
    await click(query('.form-save'))
    expect(profiles[0]).toMatchObject({ name: 'Renamed', has_saved_secret: true })
    expect(JSON.parse(vaultFile!).entries).toHaveProperty('a')
    expect(query('.master-password-modal')).toBeNull()
  })

  it.each([
    ['unticking the vault option', async () => click(query('input[name="save-to-vault"]'))],
    ['switching to the SSH agent', async () => {
      const select = query<HTMLSelectElement>('select[name="auth-method"]')!
      select.value = 'Agent'
      select.dispatchEvent(new Event('change'))
      await settle()
    }],
  ])('%s deletes the vault entry and the mark, without unlocking', async (_label, change) => {
    await lockedVault({ a: 'old-pw', b: 'other' })
    profiles = [profile('a', { has_saved_secret: true })]
    await mountManager()
    await editRow('a')
    await change()
    await click(query('.form-save'))
    expect(profiles[0]!.has_saved_secret).toBe(false)
    expect(Object.keys(JSON.parse(vaultFile!).entries)).toEqual(['b'])
    expect(query('.master-password-modal')).toBeNull()
  })

  it('a new password on a locked vault asks to unlock; a cancel leaves the profile unsaved with the cancellation text', async () => {
    await lockedVault({ other: 'x' })
    profiles = [profile('a')]
    await mountManager()
    await editRow('a')
    expect(query<HTMLInputElement>('input[name="save-to-vault"]')!.checked).toBe(false)
    await click(query('input[name="save-to-vault"]'))
    await type('input[name="secret"]', 'new-pw')
    await click(query('.form-save'))
    expect(query('.master-password-modal')?.dataset.mode).toBe('unlock')
    await click(byText('Cancel', query('.master-password-modal')!))
    await eventually(() => expect(text('.manager-error')).toBe(
      'Master password vault unlock was cancelled. Unlock the vault to save the password, or uncheck "Save password in Encrypted Vault".'))
    expect(bridge.calls.filter((c) => c.cmd === 'keychain_save_profile')).toEqual([])
  })

  it('the add form opened under a folder presets it; under "All" it starts with no folder', async () => {
    profiles = [profile('a', { group: 'Work' }), profile('b')]
    await mountManager()
    await click(byText('Add Connection'))
    expect(query<HTMLInputElement>('input[name="profile-group"]')!.value).toBe('')
    await click(byText('Saved Profiles 2'))
    await click(byText('Work'))
    await click(byText('Add Connection'))
    expect(query<HTMLInputElement>('input[name="profile-group"]')!.value).toBe('Work')
  })
})

describe('folders, renames and deletion', () => {
  const sectionNames = () => [...host.querySelectorAll<HTMLElement>('.profile-section')].map((el) => el.dataset.section)
  const renameCalls = () => bridge.calls.filter((c) => c.cmd.startsWith('keychain_rename')).map((c) => [c.cmd, c.args])

  it('renaming a folder to an existing one merges them; ungrouping moves its profiles out', async () => {
    profiles = [profile('a', { group: 'Old' }), profile('b', { group: 'Work' }), profile('c')]
    await mountManager()
    expect(sectionNames()).toEqual(['Old', 'Work', 'Default / Ungrouped'])
    await click(query('[data-section="Old"] button[title="Rename Folder"]'))
    expect(text('.sftp-dialog-card')).toContain('Will update 1 connection profile(s) in this folder.')
    await type('.sftp-dialog-card input', 'Work')
    expect(text('.sftp-dialog-card')).toContain('Folder "Work" already exists. Profiles will be merged.')
    await click(byText('Save Folder Name'))
    expect(sectionNames()).toEqual(['Work', 'Default / Ungrouped'])
    expect(text('.manager-notice')).toContain('Folder renamed to "Work"')

    await click(query('[data-section="Work"] button[title="Move all profiles in this folder to Ungrouped"]'))
    expect(text('.sftp-dialog-card')).toContain('Your 2 profile(s) will not be deleted.')
    await click(byText('Ungroup Folder'))
    expect(sectionNames()).toEqual(['Default / Ungrouped'])
    expect(renameCalls()).toEqual([['keychain_rename_group', { oldName: 'Old', newName: 'Work' }], ['keychain_rename_group', { oldName: 'Work', newName: '' }]])
  })

  it('renaming a profile to its own name closes without a command; a new name is saved', async () => {
    profiles = [profile('a')]
    await mountManager()
    await click(query('[data-profile-id="a"] button[title="Rename Profile"]'))
    await click(byText('Rename Profile', query('.sftp-dialog-card')!))
    expect(query('.sftp-dialog-card')).toBeNull()
    expect(renameCalls()).toEqual([])
    query('[data-profile-id="a"] .profile-name')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await settle()
    await type('.sftp-dialog-card input', '  Prod  ')
    await click(byText('Rename Profile', query('.sftp-dialog-card')!))
    expect(renameCalls()).toEqual([['keychain_rename_profile', { id: 'a', newName: 'Prod' }]])
    expect(text('[data-profile-id="a"] .profile-name')).toBe('Prod')
  })

  it('deleting a profile also removes its vault entry, on a locked vault', async () => {
    await lockedVault({ a: 'pw', b: 'other' })
    profiles = [profile('a', { has_saved_secret: true, group: 'Work' }), profile('b', { has_saved_secret: true })]
    await mountManager()
    await click(query('[data-profile-id="a"] .profile-delete'))
    expect(text('.sftp-dialog-card')).toContain('Encrypted vault credentials for this profile will also be removed.')
    expect(text('.sftp-dialog-card')).toContain('Folder: Work')
    await click(query('.confirm-delete'))
    expect(query('[data-profile-id="a"]')).toBeNull()
    expect(Object.keys(JSON.parse(vaultFile!).entries)).toEqual(['b'])
    expect(query('.master-password-modal')).toBeNull()
    expect(text('.manager-notice')).toContain('Profile deleted')
  })
})

describe('Escape', () => {
  it('closes the top dialog: the delete confirmation, then the manager', async () => {
    profiles = [profile('a')]
    await mountManager()
    await click(query('[data-profile-id="a"] .profile-delete'))
    await escape()
    expect([query('.confirm-delete'), events]).toEqual([null, []])
    await escape()
    expect(events).toEqual([['close']])
  })

  it('with the master password dialog above the manager closes only that dialog', async () => {
    await mountManager()
    await click(byText('Set Up Vault'))
    expect(query('.master-password-modal')).not.toBeNull()
    await escape()
    expect([query('.master-password-modal'), events]).toEqual([null, []])
  })

  it('leaves the manager open while it connects, as its close button does', async () => {
    keychainSecrets = { a: 'pw' }
    profiles = [profile('a', { has_saved_secret: true })]
    let answer: (reply: ShellReply) => void = () => {}
    connectAnswer = { ok: 'unused' }
    const held = new Promise<ShellReply>((resolve) => { answer = resolve })
    await mountManager()
    const respond = bridge.postMessage.getMockImplementation()!
    bridge.postMessage.mockImplementation((message) => (message.cmd === 'ssh_connect' ? held.then((reply) => JSON.stringify(reply)) : respond(message)))
    await connectRow('a')
    await escape()
    expect(events).toEqual([])
    answer({ ok: 'session-1' })
    await eventually(() => expect(events).toEqual([['connected', 'session-1'], ['close']]))
  })
})

describe('the connection log', () => {
  it('adds the back end\'s progress lines by their kind', async () => {
    profiles = [profile('a')]
    await mountManager()
    for (const line of ['Connecting to SSH server', 'Host key verified', 'Connection refused']) {
      window.__BRINVALE_IPC__!.emit('ssh:connect_log', line)
    }
    await settle()
    const kinds = [...host.querySelectorAll<HTMLElement>('.connection-log-lines > div')].map((l) => [l.textContent!.replace(/^\[[\d:]+\] /, ''), l.dataset.logType])
    expect(kinds).toEqual([['Connecting to SSH server', 'info'], ['Host key verified', 'success'], ['Connection refused', 'error']])
    expect(host.querySelector('.connection-log-lines > div')!.textContent).toMatch(/^\[\d\d:\d\d:\d\d\] /)
  })
})

describe('focusing a dialog\'s field', () => {
  it('selects it once, and does not select what the user has typed meanwhile', async () => {
    vi.useFakeTimers()
    const { focusSoon } = await import('../app/components/connections/focusSoon')
    const input = document.createElement('input')
    document.body.appendChild(input)
    input.value = 'old'
    focusSoon(() => input)
    await nextTick()
    expect([document.activeElement === input, input.selectionStart, input.selectionEnd]).toEqual([true, 0, 3])
    input.value = 'typed'
    input.setSelectionRange(5, 5)
    await vi.advanceTimersByTimeAsync(150)
    expect([input.selectionStart, input.selectionEnd]).toEqual([5, 5])
    input.remove()
    vi.useRealTimers()
  })

  it.each([
    ['the connection dialogs', async (first: HTMLInputElement) => {
      const { focusSoon } = await import('../app/components/connections/focusSoon')
      focusSoon(() => first)
    }],
    ['the browser\'s item dialogs', async (first: HTMLInputElement) => {
      const { useDialogFocus } = await import('../app/composables/useDialogFocus')
      const scope = effectScope()
      await scope.run(() => useDialogFocus(ref(first), () => [0, first.value.length]).focus())
      return () => scope.stop()
    }],
  ])('in %s, leaves the focus where the user moved it before the later tries', async (_label, focusFirst) => {
    vi.useFakeTimers()
    const dialog = document.createElement('div')
    dialog.setAttribute('role', 'dialog')
    dialog.innerHTML = '<input name="first" value="typed"><input name="second">'
    // A dialog that opens above the first one before its later tries (the master password
    // dialog above the password prompt), its field already focused.
    const above = document.createElement('div')
    above.setAttribute('role', 'alertdialog')
    above.innerHTML = '<input name="above">'
    document.body.append(dialog, above)
    const [first, second] = [...dialog.querySelectorAll('input')]
    for (const moveTo of [second!, above.querySelector('input')!]) {
      const stop = await focusFirst(first!)
      await nextTick()
      expect(document.activeElement).toBe(first)
      moveTo.focus()
      await vi.advanceTimersByTimeAsync(150)
      expect(document.activeElement).toBe(moveTo)
      stop?.()
    }
    dialog.remove()
    above.remove()
    vi.useRealTimers()
  })
})

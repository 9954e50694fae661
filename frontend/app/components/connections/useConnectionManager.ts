import { computed, reactive, ref } from 'vue'
import { pickKeyFile, sshConfigHosts } from '~/api/connections'
import { useKeychainStore, profileSections, folderList, profilesFromSshConfig, sshConfigNotice, UNGROUPED_FILTER } from '~/stores/keychain'
import { useSshStore } from '~/stores/ssh'
import { errorMessage } from '~/stores/sshRequests'
import { useVaultStore } from '~/stores/vault'
import type { SavedConnectionProfile } from '~/types/connections'
import type { SshAuthMethod } from '~/types/sessions'
import { connectionErrorText, rawErrorText } from './connectionErrors'
import { useConnectionLog } from './connectionLog'

export type Protocol = 'sftp' | 'ftp' | 'ftps'
export type AuthType = 'Password' | 'KeyFile' | 'Agent'

export interface ConnectionForm {
  name: string
  group: string
  protocol: Protocol
  host: string
  port: number | string
  username: string
  authType: AuthType
  secret: string
  keyPath: string
  defaultRemotePath: string
  saveToKeychain: boolean
}

export const REMEMBER_LABEL = 'Remember password in Encrypted Vault'
export const SAVE_LABEL = 'Save password in Encrypted Vault'
export const UNLOCK_CANCELLED = 'Master password unlock cancelled.'

const defaultForm = (): ConnectionForm => ({
  name: '', group: '', protocol: 'sftp', host: '', port: 22, username: '', authType: 'Password',
  secret: '', keyPath: '', defaultRemotePath: '', saveToKeychain: true,
})

const protocolOf = (profile: SavedConnectionProfile): Protocol => (profile.protocol as Protocol) || 'sftp'
const isFtp = (protocol: Protocol) => protocol === 'ftp' || protocol === 'ftps'
const nowSeconds = () => Math.floor(Date.now() / 1000)

/** The port after choosing a protocol: the other protocols' usual ports follow, a custom port stays. */
export function portForProtocol(protocol: Protocol, port: number): number {
  if (protocol === 'sftp' && (port === 21 || port === 990)) return 22
  if (protocol === 'ftp' && (port === 22 || port === 990)) return 21
  if (protocol === 'ftps' && port === 22) return 21
  return port
}

/** The state and flows of the connection manager: profiles, the form, the vault button and connecting. */
export function useConnectionManager(emit: { connected: (id: string) => void; close: () => void }) {
  const keychain = useKeychainStore()
  const vault = useVaultStore()
  const ssh = useSshStore()
  const log = useConnectionLog()

  const view = ref<'list' | 'add' | 'edit'>('list')
  const editingId = ref<string | null>(null)
  const search = ref('')
  const folderFilter = ref('all')
  const collapsed = ref(new Set<string>())
  const error = ref<string | null>(null)
  const notice = ref<string | null>(null)
  let noticeTimer: ReturnType<typeof setTimeout> | null = null
  const connecting = ref(false)
  const connectingId = ref<string | null>(null)
  const connectingName = ref<string | null>(null)
  const saving = ref(false)
  const browsing = ref(false)
  const importing = ref(false)
  const form = reactive<ConnectionForm>(defaultForm())
  const allowInvalidCerts = ref(false)
  const prompt = ref<{ profile: SavedConnectionProfile; password: string; remember: boolean; error: string | null; connecting: boolean } | null>(null)

  const folders = computed(() => folderList(keychain.profiles))
  const sections = computed(() => profileSections(keychain.profiles, folderFilter.value, search.value))

  function showNotice(text: string) {
    notice.value = text
    if (noticeTimer) clearTimeout(noticeTimer)
    noticeTimer = setTimeout(() => {
      notice.value = null
      noticeTimer = null
    }, 3500)
  }
  function dismissNotice() {
    notice.value = null
    if (noticeTimer) clearTimeout(noticeTimer)
    noticeTimer = null
  }

  const heldInVault = (p: SavedConnectionProfile) => p.has_saved_secret && vault.isInitialized && vault.hasSecretInVault(p.id)
  const needsVault = (p: SavedConnectionProfile) => p.has_saved_secret && !heldInVault(p)

  async function openVaultPrompt() {
    const wasSetUp = vault.isInitialized
    if (await vault.promptUnlock()) {
      showNotice(wasSetUp ? 'Master Password Vault unlocked' : 'Master Password Vault created and unlocked')
    }
  }
  function onVaultButton() {
    if (vault.isInitialized && vault.isUnlocked) vault.lock()
    else void openVaultPrompt()
  }

  // ---- connecting ----

  async function connectWith(profile: SavedConnectionProfile, auth: SshAuthMethod) {
    const protocol = protocolOf(profile)
    const remotePath = profile.default_remote_path || undefined
    let id: string
    if (isFtp(protocol)) {
      const password = auth.type === 'Password' ? auth.value : ''
      log.add(`Connecting via ${protocol.toUpperCase()} to ${profile.host}:${profile.port}...`)
      id = await ssh.connectFtp({
        host: profile.host, port: profile.port, username: profile.username,
        ...(password ? { password } : {}),
        secure: protocol === 'ftps',
        allowInvalidCerts: protocol === 'ftps' ? !!profile.allow_invalid_certs : false,
      }, remotePath)
      log.add('FTP session ready. Launching...', 'success')
    } else {
      log.add(`Connecting via SSH to ${profile.host}:${profile.port}...`)
      id = await ssh.connect({ host: profile.host, port: profile.port, username: profile.username, auth }, remotePath)
      log.add('SSH session established. Launching...', 'success')
    }
    emit.connected(id)
    emit.close()
  }

  const keyFileAuth = (path: string, passphrase: string | null | undefined): SshAuthMethod =>
    ({ type: 'KeyFile', value: { path, ...(passphrase ? { passphrase } : {}) } })

  /** The stored secret of a profile: from the vault when it holds one, else the credential store. Undefined: the unlock was cancelled. */
  async function storedSecret(profile: SavedConnectionProfile): Promise<string | null | undefined> {
    if (vault.isInitialized && vault.hasSecretInVault(profile.id)) {
      const secret = await vault.getSecret(profile.id)
      if (secret === null && !vault.isUnlocked) return undefined
      return secret
    }
    return keychain.getSecret(profile.id)
  }

  /**
   * Stores a secret in the vault, which asks for the master password (or a new one) when
   * needed; a cancelled dialog fails with the text for the vault's state.
   */
  async function storeInVault(id: string, secret: string, logProgress: boolean, cancelled: { unlock: string; setup: string }) {
    const wasSetUp = vault.isInitialized
    if (logProgress) {
      log.add(wasSetUp ? 'Saving credentials to encrypted vault...' : 'Master password vault not set up yet. Prompting to create master password...')
    }
    if (!(await vault.saveSecret(id, secret))) throw new Error(wasSetUp ? cancelled.unlock : cancelled.setup)
  }

  const attemptLine = (verb: string, name: string, p: { username: string; host: string; port: number }) =>
    `${verb} "${name}" (${p.username}@${p.host}:${p.port})...`

  async function quickConnect(profile: SavedConnectionProfile) {
    if (connecting.value) return
    error.value = null
    log.clear()
    connectingId.value = profile.id
    connectingName.value = profile.name
    connecting.value = true
    log.add(attemptLine('Initiating connection to', profile.name, profile))
    try {
      if (!vault.isInitialized) await vault.init()
      const authType = (profile.auth_type as AuthType) || 'Password'
      if (authType === 'Agent') {
        log.add('Using system SSH agent for authentication...')
        await connectWith(profile, { type: 'Agent' })
      } else if (authType === 'KeyFile') {
        let passphrase: string | null = null
        if (profile.has_saved_secret) {
          log.add('Checking encrypted vault for key passphrase...')
          const secret = await storedSecret(profile)
          if (secret === undefined) return log.add(UNLOCK_CANCELLED, 'error')
          passphrase = secret || null
        }
        await connectWith(profile, keyFileAuth(profile.key_path ?? '', passphrase))
      } else {
        let password: string | null = null
        if (profile.has_saved_secret) {
          log.add('Checking encrypted vault for saved credentials...')
          const secret = await storedSecret(profile)
          if (secret === undefined) return log.add(UNLOCK_CANCELLED, 'error')
          password = secret
        }
        if (!password) {
          log.add(profile.has_saved_secret && !vault.isInitialized
            ? 'Master password vault is not set up yet. Waiting for password input...'
            : 'No saved password found. Waiting for password input...')
          prompt.value = { profile, password: '', remember: true, error: null, connecting: false }
          return
        }
        log.add('Credentials found. Connecting...')
        await connectWith(profile, { type: 'Password', value: password })
      }
    } catch (e) {
      console.error('Quick connect failed:', rawErrorText(e))
      const text = connectionErrorText(e, profile)
      error.value = text
      log.add(`Error: ${text}`, 'error')
    } finally {
      connecting.value = false
      connectingId.value = null
    }
  }

  function closePrompt() {
    if (prompt.value?.connecting) return
    prompt.value = null
  }

  async function submitPrompt() {
    const state = prompt.value
    if (!state || state.connecting) return
    if (!state.password) {
      state.error = 'Please enter a password'
      return
    }
    const { profile } = state
    state.connecting = true
    state.error = null
    connecting.value = true
    connectingId.value = profile.id
    connectingName.value = profile.name
    log.clear()
    log.add(attemptLine('Starting connection to', profile.name, profile))
    try {
      if (state.remember) {
        if (!vault.isInitialized) await vault.init()
        await storeInVault(profile.id, state.password, true, {
          unlock: `Master password vault unlock was cancelled. Uncheck "${REMEMBER_LABEL}" to connect without saving.`,
          setup: `Master password setup was cancelled. Create a master password to save credentials, or uncheck "${REMEMBER_LABEL}".`,
        })
        await keychain.saveProfile({ ...profile, has_saved_secret: true }, null)
      }
      await connectWith(profile, { type: 'Password', value: state.password })
      prompt.value = null
    } catch (e) {
      const text = connectionErrorText(e, profile)
      state.error = text
      log.add(`Error: ${text}`, 'error')
    } finally {
      state.connecting = false
      connecting.value = false
      connectingId.value = null
    }
  }

  // ---- the form ----

  function openAdd() {
    editingId.value = null
    allowInvalidCerts.value = false
    Object.assign(form, defaultForm())
    if (folderFilter.value !== 'all' && folderFilter.value !== UNGROUPED_FILTER) form.group = folderFilter.value
    error.value = null
    view.value = 'add'
  }

  function openEdit(profile: SavedConnectionProfile) {
    editingId.value = profile.id
    allowInvalidCerts.value = !!profile.allow_invalid_certs
    Object.assign(form, {
      name: profile.name, group: profile.group ?? '', protocol: protocolOf(profile), host: profile.host, port: profile.port,
      username: profile.username, authType: (profile.auth_type as AuthType) || 'Password', secret: '', keyPath: profile.key_path ?? '',
      defaultRemotePath: profile.default_remote_path ?? '', saveToKeychain: profile.has_saved_secret,
    })
    error.value = null
    view.value = 'edit'
  }

  function cancelForm() {
    editingId.value = null
    error.value = null
    view.value = 'list'
  }

  function chooseProtocol(protocol: Protocol) {
    form.protocol = protocol
    form.port = portForProtocol(protocol, Number(form.port))
    if (isFtp(protocol)) form.authType = 'Password'
  }

  async function browseKey() {
    browsing.value = true
    try {
      const path = await pickKeyFile()
      if (path) form.keyPath = path
    } catch (e) {
      console.error('Failed to pick key file:', rawErrorText(e))
    } finally {
      browsing.value = false
    }
  }

  const formPort = () => {
    const port = Number(form.port)
    return Number.isFinite(port) && port > 0 ? Math.trunc(port) : 22
  }

  async function saveForm(andConnect: boolean) {
    error.value = null
    if (andConnect) {
      connecting.value = true
      log.clear()
    } else {
      saving.value = true
    }
    let handedOver = false
    try {
      if (!vault.isInitialized) await vault.init()
      if (!form.host.trim()) throw new Error('Please enter a host or IP address')
      if (!form.username.trim()) throw new Error('Please enter an SSH username')
      const auth: AuthType = form.protocol === 'sftp' ? form.authType : 'Password'
      if (view.value === 'add' && andConnect && auth === 'Password' && !form.secret) throw new Error('Please enter an SSH password')
      if (auth === 'KeyFile' && !form.keyPath.trim()) throw new Error('Please specify or browse for your private key file')
      const port = formPort()
      // The edited profile, or the one this form saved before (a Save & Connect that failed).
      const existing = editingId.value ? keychain.profiles.find((p) => p.id === editingId.value) : undefined
      const id = editingId.value ?? `prof-${Date.now()}`
      const name = form.name.trim() || `${form.username}@${form.host}`
      const group = form.group.trim()
      if (andConnect) {
        connectingId.value = id
        connectingName.value = name
        log.add(`Initiating connection to "${name}" (${form.host}:${port})...`)
      }
      const usesSecret = auth !== 'Agent'
      const newSecret = form.secret.trim() !== ''
      const keepsVaultSecret = usesSecret && !!existing?.has_saved_secret && vault.isInitialized && vault.hasSecretInVault(id)
      const profile: SavedConnectionProfile = {
        id, name, ...(group ? { group } : {}), protocol: form.protocol, host: form.host, port, username: form.username,
        auth_type: auth, ...(auth === 'KeyFile' ? { key_path: form.keyPath.trim() } : {}),
        has_saved_secret: usesSecret && form.saveToKeychain && (newSecret || keepsVaultSecret),
        ...(form.defaultRemotePath.trim() ? { default_remote_path: form.defaultRemotePath.trim() } : {}),
        allow_invalid_certs: form.protocol === 'ftps' ? allowInvalidCerts.value : false,
        created_at: existing?.created_at ?? nowSeconds(),
      }
      if (!usesSecret || !form.saveToKeychain) {
        await keychain.saveProfile(profile, null)
        await vault.deleteSecret(id)
      } else if (newSecret) {
        await storeInVault(id, form.secret, andConnect, {
          unlock: `Master password vault unlock was cancelled. Unlock the vault to save the password, or uncheck "${SAVE_LABEL}".`,
          setup: `Master password setup was cancelled. Create a master password to save the password, or uncheck "${SAVE_LABEL}".`,
        })
        await keychain.saveProfile({ ...profile, has_saved_secret: true }, null)
      } else {
        await keychain.saveProfile(profile, null)
      }
      // Saved: from now on the form edits this profile, so that another try updates it.
      editingId.value = id

      if (!andConnect) {
        view.value = 'list'
        editingId.value = null
        showNotice(`Profile "${name}" ${existing ? 'updated' : 'saved'} successfully`)
        return
      }
      const saved = keychain.profiles.find((p) => p.id === id) ?? profile
      let secret = form.secret
      if (!secret && existing?.has_saved_secret && form.saveToKeychain) {
        if (vault.isInitialized && vault.hasSecretInVault(id)) {
          const read = await vault.getSecret(id)
          if (read === null) throw new Error(UNLOCK_CANCELLED)
          secret = read
        } else {
          secret = (await keychain.getSecret(id)) ?? ''
        }
      }
      if (auth === 'Password' && !secret) {
        handedOver = true
        connecting.value = false
        view.value = 'list'
        await quickConnect(saved)
        return
      }
      await connectWith(saved, auth === 'Password' ? { type: 'Password', value: secret }
        : auth === 'Agent' ? { type: 'Agent' } : keyFileAuth(form.keyPath.trim(), secret || null))
    } catch (e) {
      console.error('Save failed:', rawErrorText(e))
      const text = connectionErrorText(e, { host: form.host, port: formPort(), username: form.username })
      error.value = text
      if (andConnect) log.add(`Error: ${text}`, 'error')
    } finally {
      if (!handedOver) {
        connecting.value = false
        connectingId.value = null
      }
      saving.value = false
    }
  }

  // ---- the import of ~/.ssh/config ----

  async function importSshConfig() {
    if (importing.value || connecting.value) return
    importing.value = true
    error.value = null
    try {
      const hosts = await sshConfigHosts()
      if (hosts.length === 0) return showNotice(sshConfigNotice(0, null))
      const made = profilesFromSshConfig(hosts, keychain.profiles, nowSeconds())
      if (made.length === 0) return showNotice(sshConfigNotice(hosts.length, null))
      showNotice(sshConfigNotice(hosts.length, await keychain.importProfiles(made, false)))
    } catch (e) {
      error.value = errorMessage(e, 'Failed to read ~/.ssh/config')
    } finally {
      importing.value = false
    }
  }

  function toggleSection(name: string) {
    const next = new Set(collapsed.value)
    if (!next.delete(name)) next.add(name)
    collapsed.value = next
  }

  return {
    keychain, vault, log, view, editingId, search, folderFilter, collapsed, error, notice, connecting, connectingId, connectingName,
    saving, browsing, importing, form, allowInvalidCerts, prompt, folders, sections,
    heldInVault, needsVault, showNotice, dismissNotice, onVaultButton, openVaultPrompt, quickConnect, closePrompt, submitPrompt,
    openAdd, openEdit, cancelForm, chooseProtocol, browseKey, saveForm, importSshConfig, toggleSection,
  }
}

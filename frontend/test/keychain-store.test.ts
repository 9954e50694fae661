import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SavedConnectionProfile } from '../app/types/connections'
import { installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

const base = { host: 'h', port: 22, username: 'u', has_saved_secret: false, created_at: 1 }
const p = (id: string, extra: Partial<SavedConnectionProfile> = {}): SavedConnectionProfile => ({ id, name: id, ...base, ...extra })

async function load() {
  return import('../app/stores/keychain')
}

describe('folders and search', () => {
  it('lists folders in the locale\'s order, "alpha" and "Alpha" apart, blank groups ungrouped', async () => {
    const { folderList, profileSections } = await load()
    const profiles = [p('1', { group: 'beta' }), p('2', { group: 'Alpha' }), p('3', { group: 'alpha' }), p('4', { group: '  ' }), p('5')]
    expect(folderList(profiles)).toEqual(['alpha', 'Alpha', 'beta'])
    const sections = profileSections(profiles, 'all', '')
    expect(sections.map((s) => [s.name, s.ungrouped, s.profiles.map((x) => x.id)])).toEqual([
      ['alpha', false, ['3']], ['Alpha', false, ['2']], ['beta', false, ['1']], ['Default / Ungrouped', true, ['4', '5']],
    ])
  })

  it.each([
    ['a folder hides the others and the ungrouped section', 'beta', '', [['beta', ['1']]]],
    ['"__ungrouped__" shows only the ungrouped section', '__ungrouped__', '', [['Default / Ungrouped', ['4', '5']]]],
    ['the search matches name, host, user or folder in any case', 'all', '  WEB ', [['beta', ['1']], ['Default / Ungrouped', ['5']]]],
  ])('%s', async (_label, filter, search, expected) => {
    const { profileSections } = await load()
    const profiles = [p('1', { group: 'beta', host: 'web.example' }), p('2', { group: 'Alpha' }), p('4', { group: ' ' }), p('5', { username: 'webadmin' })]
    expect(profileSections(profiles, filter, search).map((s) => [s.name, s.profiles.map((x) => x.id)])).toEqual(expected)
  })
})

describe('the import from ~/.ssh/config', () => {
  const host = (alias: string, extra: object = {}) => ({ alias, host: `${alias}.example`, port: 22, username: 'me', identity_file: null, ...extra })

  it('skips saved names and SFTP targets, keeps positions in ids, picks key or agent', async () => {
    const { profilesFromSshConfig } = await load()
    const saved = [
      p('a', { name: 'WEB' }),
      p('b', { name: 'x', host: 'DB.example', port: 22, username: 'me' }),
      p('c', { name: 'y', protocol: 'ftp', host: 'ftp.example', port: 22, username: 'me' }),
    ]
    const made = profilesFromSshConfig([
      host('web'), host('db'), host('ftp'), host('my host', { identity_file: '  ~/.ssh/id_ed25519 ', port: 0 }), host('my.host', { port: 2200 }),
    ], saved, 1700)
    expect(made).toEqual([
      { id: 'sshcfg-1700-2-ftp', name: 'ftp', group: 'SSH Config', protocol: 'sftp', host: 'ftp.example', port: 22, username: 'me',
        auth_type: 'Agent', has_saved_secret: false, created_at: 1700 },
      { id: 'sshcfg-1700-3-my_host', name: 'my host', group: 'SSH Config', protocol: 'sftp', host: 'my host.example', port: 22,
        username: 'me', auth_type: 'KeyFile', key_path: '~/.ssh/id_ed25519', has_saved_secret: false, created_at: 1700 },
      { id: 'sshcfg-1700-4-my_host', name: 'my.host', group: 'SSH Config', protocol: 'sftp', host: 'my.host.example', port: 2200,
        username: 'me', auth_type: 'Agent', has_saved_secret: false, created_at: 1700 },
    ])
  })

  it.each([
    [0, null, 'No concrete Host entries found in ~/.ssh/config'],
    [1, null, 'All 1 host from ~/.ssh/config are already saved'],
    [3, null, 'All 3 hosts from ~/.ssh/config are already saved'],
    [2, 1, 'Imported 1 host from ~/.ssh/config'],
    [2, 2, 'Imported 2 hosts from ~/.ssh/config'],
  ])('%i entries, %s imported: %j', async (entries, imported, text) => {
    const { sshConfigNotice } = await load()
    expect(sshConfigNotice(entries, imported)).toBe(text)
  })
})

describe('the keychain store', () => {
  let saved: SavedConnectionProfile[]
  let bridge: ReturnType<typeof installFakeBridge>

  beforeEach(() => {
    saved = [p('one')]
    bridge = installFakeBridge((cmd, args) => {
      if (cmd === 'keychain_list_profiles') return { ok: saved }
      if (cmd === 'keychain_save_profile') { saved = [...saved, args.profile]; return { ok: args.profile } }
      if (cmd === 'keychain_delete_profile') return { ok: null }
      if (cmd === 'keychain_get_secret') return args.id === 'broken' ? { error: 'Secret Service unavailable' } : { ok: 'old-secret' }
      if (cmd === 'keychain_rename_group') return { error: 'Profile not found: x' }
      return { error: `unexpected ${cmd}` }
    })
  })
  afterEach(removeFakeBridge)

  async function store() {
    await loadShell()
    const { useKeychainStore } = await load()
    setActivePinia(createPinia())
    return useKeychainStore()
  }

  it('saves with the secret left out, then reloads; deletes without reloading', async () => {
    const keychain = await store()
    await keychain.saveProfile(p('two'), '')
    expect(bridge.calls.find((c) => c.cmd === 'keychain_save_profile')!.args.secret).toBeNull()
    expect(keychain.profiles.map((x) => x.id)).toEqual(['one', 'two'])
    const before = bridge.calls.length
    await keychain.deleteProfile('one')
    expect(bridge.calls.slice(before).map((c) => c.cmd)).toEqual(['keychain_delete_profile'])
    expect(keychain.profiles.map((x) => x.id)).toEqual(['two'])
  })

  it('a failed command reaches the caller and skips the reload; a failed secret read is null', async () => {
    const keychain = await store()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await expect(keychain.renameGroup('x', 'y')).rejects.toThrow('Profile not found: x')
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['keychain_rename_group'])
    expect(await keychain.getSecret('broken')).toBeNull()
    expect(await keychain.getSecret('legacy')).toBe('old-secret')
  })
})

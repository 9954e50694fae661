import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, ref, type App } from 'vue'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import SftpBrowser from '../../app/components/browser/SftpBrowser.vue'
import type { ShellReply } from '../../app/shell/types'
import type { BrowserEntry } from '../../app/types/files'
import { useSettingsStore } from '../../app/stores/settings'
import ConnectionManagerModal from '../../app/components/connections/ConnectionManagerModal.vue'
import HostKeyPromptModal from '../../app/components/ssh/HostKeyPromptModal.vue'
import { useDirWatcherStore } from '../../app/stores/dirWatcher'
import { useSshStore } from '../../app/stores/ssh'
import { flush, installFakeBridge, removeFakeBridge } from '../fake-bridge'

const entries = (count: number): BrowserEntry[] => Array.from({ length: count }, (_, i) => ({
  name: `file${String(i).padStart(6, '0')}.txt`, path: `/srv/file${String(i).padStart(6, '0')}.txt`,
  is_dir: false, is_symlink: false, size: i, modified: 1_700_000_000, permissions: 0o100644,
}))

let app: App | null = null
let host: HTMLElement
let listing: BrowserEntry[]
let localListing: BrowserEntry[]
let bridge: ReturnType<typeof installFakeBridge>
/** Listings held back until the test lets them through, by path. */
let held: Map<string, Promise<void>>
let healthy: boolean
/** The ids the next connects answer. */
let connectIds: string[]
/** The answer to the WSL question. */
let wslReply: () => ShellReply | Promise<ShellReply>

beforeEach(() => {
  setActivePinia(createPinia())
  listing = entries(3)
  localListing = []
  held = new Map()
  healthy = true
  connectIds = []
  wslReply = () => ({ ok: [] })
  bridge = installFakeBridge(async (cmd, args) => {
    if (cmd === 'sftp_get_wsl_distros') return wslReply()
    if (cmd === 'sftp_list_remote') await held.get(args.path)
    if (cmd === 'sftp_list_dir_watchers' || cmd === 'sftp_list_active_external_edits') return { ok: [] }
    if (cmd === 'sftp_search_remote') {
      return { ok: [{ path: `${args.query.base_path}/deep/app.conf`, filename: 'app.conf', line_number: null, line_content: null, is_dir: false, size: null }] }
    }
    if (cmd === 'sftp_start_external_edit') {
      if (args.remotePath.endsWith('000001.txt')) return { error: 'Failed to open file: no opener' }
      const filename = args.remotePath.split('/').pop()
      return { ok: { id: 'ext-1', session_id: args.sessionId, remote_path: args.remotePath, local_path: `/tmp/x/${filename}`, filename, last_synced_at: 1, status: 'watching', error: null } }
    }
    if (cmd === 'sftp_create_remote_dir') listing = [{ name: 'made', path: args.path, is_dir: true, is_symlink: false, size: 0, modified: 0 }, ...listing]
    if (cmd === 'sftp_rename_remote') {
      if (args.newPath.endsWith('/taken')) return { error: 'Failed to rename item: file exists' }
      listing = listing.map((e) => (e.path === args.oldPath ? { ...e, path: args.newPath, name: args.newPath.split('/').pop() } : e))
    }
    if (cmd === 'sftp_remove_remote_dir' || cmd === 'sftp_remove_remote_file') listing = listing.filter((e) => e.path !== args.path)
    if (cmd === 'sftp_list_remote') {
      if (args.path === '/nope') return { error: "Failed to list directory '/nope': No such file" }
      if (args.sessionId === 's1') return { ok: [args.path === '.' ? '/srv' : args.path, [...listing]] }
      const path = args.path === '.' ? '/home/other' : args.path
      return { ok: [path, [{ name: `left-of-${args.sessionId}`, path: `${path}/x`, is_dir: true, is_symlink: false, size: 0, modified: 0 }]] }
    }
    if (cmd === 'sftp_list_local') return { ok: ['/home/ann', [...localListing]] }
    if (cmd === 'sftp_get_default_local_path') return { ok: '/home/ann' }
    if (cmd === 'sftp_ping') return { ok: healthy }
    if (cmd === 'ssh_connect') return { ok: connectIds.shift() }
    if (cmd === 'sftp_read_file_text') return { ok: `text of ${args.path}` }
    if (cmd === 'ssh_list_sessions' || cmd === 'keychain_list_profiles') return { ok: [] }
    if (cmd === 'sftp_get_paths_metadata') return { ok: args.paths.map((path: string) => ({ name: path.split('/').pop(), path, is_dir: false, is_symlink: false, size: 3, modified: 0 })) }
    return { ok: null }
  })
  host = document.createElement('div')
  document.body.appendChild(host)
})

afterEach(() => {
  app?.unmount()
  app = null
  host.remove()
  removeFakeBridge()
  localStorage.clear()
})

/** Types a name into the open dialog's field and presses Enter. */
async function answerDialog(text: string) {
  await settle()
  const input = document.querySelector<HTMLInputElement>('.dialog-input')!
  input.value = text
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
  await settle()
}

const tabs = [
  { sessionId: 's1', host: 'one.test', port: 22, username: 'ann', status: 'connected' as const },
  { sessionId: 's2', host: 'two.test', port: 22, username: 'bob', status: 'connected' as const },
]

async function mountBrowser(sessionId: string | null = 's1') {
  const pinia: Pinia = createPinia()
  setActivePinia(pinia)
  if (sessionId) useSshStore().$patch({ sessions: tabs.map((tab) => ({ ...tab })) })
  app = createApp({ render: () => h(SftpBrowser, { sessionId: sessionId ?? undefined, active: true }) })
  app.use(pinia)
  app.mount(host)
  await settle()
}

/** Mounts the browser on a session the ssh store opened itself (it can reconnect that one): s1, then s3. */
async function mountConnected() {
  connectIds = ['s1', 's3']
  const pinia: Pinia = createPinia()
  setActivePinia(pinia)
  const ssh = useSshStore()
  await ssh.connect({ host: 'one.test', port: 22, username: 'ann', auth: { type: 'Agent' } })
  app = createApp({ render: () => h(SftpBrowser, { sessionId: ssh.activeSessionId ?? undefined, active: true }) })
  app.use(pinia)
  app.mount(host)
  await settle()
  return ssh
}

const rows = () => [...host.querySelectorAll<HTMLElement>('[data-pane="remote"] tr[data-entry-row]')]
const remoteNames = () => rows().map((row) => row.dataset.name)
const press = (key: string, extra: KeyboardEventInit = {}) =>
  window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...extra }))
async function settle() {
  for (let i = 0; i < 4; i++) { await flush(); await nextTick() }
}

/** Opens the left pane's source menu and chooses a source (after checking the ones offered). */
async function switchLeftSource(source: string, offered?: string[]) {
  host.querySelector<HTMLElement>('[data-pane="local"] .pane-source-button')!.click()
  await settle()
  const items = [...host.querySelectorAll<HTMLElement>('[data-pane="local"] .pane-source-menu [data-source]')]
  if (offered) expect(items.map((item) => item.dataset.source)).toEqual(offered)
  items.find((item) => item.dataset.source === source)!.click()
  await settle()
}

describe('SftpBrowser', () => {
  it('draws only the row window of a 100,000-entry folder', async () => {
    listing = entries(100_000)
    await mountBrowser()
    await settle()
    const drawn = rows().length
    expect(drawn).toBeGreaterThan(0)
    expect(drawn).toBeLessThanOrEqual(Math.ceil(420 / 25) + 60)
    expect(host.querySelector('[data-pane="remote"] .pane-count')?.textContent).toContain('100000 items')
    expect(host.querySelector<HTMLElement>('[data-pane="remote"] .spacer-bottom')!.style.height).not.toBe('')
  })

  it('creates a folder, renames it and deletes it, the listing following each step', async () => {
    await mountBrowser()
    expect(remoteNames()).toHaveLength(3)

    press('F7')
    await answerDialog('made')
    expect(bridge.calls.find((c) => c.cmd === 'sftp_create_remote_dir')?.args).toEqual({ sessionId: 's1', path: '/srv/made' })
    expect(remoteNames()[0]).toBe('made')

    rows()[0]!.click()
    press('F2')
    await answerDialog('renamed')
    expect(remoteNames()).toContain('renamed')

    rows().find((row) => row.dataset.name === 'renamed')!.click()
    press('Delete')
    await settle()
    host.querySelector<HTMLElement>('.delete-confirm-button')!.click()
    await settle()
    expect(bridge.calls.find((c) => c.cmd === 'sftp_remove_remote_dir')?.args)
      .toMatchObject({ sessionId: 's1', path: '/srv/renamed', useFastRm: false })
    expect(remoteNames()).not.toContain('renamed')
    expect(host.querySelector('.browser-toast')?.textContent).toContain('Successfully deleted renamed')
  })

  it('shows a failed rename to the user', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountBrowser()
    rows()[0]!.click()
    press('F2')
    await answerDialog('taken')
    const toast = host.querySelector<HTMLElement>('.browser-toast')!
    expect(toast.dataset.error).toBe('true')
    expect(toast.textContent).toContain('Failed to rename item: file exists')
  })

  it('moves the selection with the arrow keys and by typing', async () => {
    await mountBrowser()
    press('ArrowDown')
    await settle()
    expect(host.querySelector('#remote-row-parent')).not.toBeNull()
    press('ArrowDown')
    await settle()
    expect(rows()[0]!.dataset.selected).toBe('true')
    press('f')
    await settle()
    expect(rows()[1]!.dataset.selected).toBe('true')
  })

  it('opens with Enter the row that is highlighted, after the list was sorted again', async () => {
    await mountBrowser()
    rows()[0]!.click()
    const sizeHeader = () => host.querySelector<HTMLElement>('[data-pane="remote"] th[data-sort="size"]')!
    sizeHeader().click()
    sizeHeader().click()
    await settle()
    expect(remoteNames()).toEqual(['file000002.txt', 'file000001.txt', 'file000000.txt'])
    expect(rows()[2]!.dataset.selected).toBe('true')
    press('Enter')
    await settle()
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_read_file_text').map((c) => c.args.path)).toEqual(['/srv/file000000.txt'])
  })

  it('opens the editor on the file quick look shows when asked to', async () => {
    await mountBrowser()
    rows()[1]!.click()
    press(' ', { code: 'Space' })
    await settle()
    expect(host.querySelector('.quick-look')).not.toBeNull()
    host.querySelector<HTMLElement>('.quick-look .open-editor')!.click()
    await settle()
    expect(host.querySelector('.quick-look')).toBeNull()
    expect(host.querySelector('.file-editor .file-path')?.textContent).toBe('/srv/file000001.txt')
  })

  it('shows a second session in the left pane and works on it there', async () => {
    await mountBrowser()
    await switchLeftSource('s2', ['local', 's1', 's2'])
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_remote').pop()?.args).toEqual({ sessionId: 's2', path: '.' })
    const leftRows = () => [...host.querySelectorAll<HTMLElement>('[data-pane="local"] tr[data-entry-row]')]
    expect(leftRows().map((r) => r.dataset.name)).toEqual(['left-of-s2'])
    expect(leftRows()[0]!.id).toBe('local-row-0')

    leftRows()[0]!.click()
    press('F7')
    await answerDialog('made')
    expect(bridge.calls.find((c) => c.cmd === 'sftp_create_remote_dir')?.args).toEqual({ sessionId: 's2', path: '/home/other/made' })
    const created = bridge.calls.findIndex((c) => c.cmd === 'sftp_create_remote_dir')
    const relisted = bridge.calls.findLastIndex((c) => c.cmd === 'sftp_list_remote' && c.args.sessionId === 's2')
    expect(relisted).toBeGreaterThan(created)
  })

  it('keeps the folder last asked for in the left pane when an earlier listing answers late', async () => {
    await mountBrowser()
    await switchLeftSource('s2')
    const leftRows = () => [...host.querySelectorAll<HTMLElement>('[data-pane="local"] tr[data-entry-row]')]
    const leftFolder = () => [...host.querySelectorAll<HTMLElement>('[data-pane="local"] .segment')].pop()?.dataset.path
    let release!: () => void
    held.set('/home/other/x', new Promise<void>((resolve) => { release = resolve }))
    leftRows()[0]!.click()
    leftRows()[0]!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    press('Backspace')
    await settle()
    expect(leftFolder()).toBe('/home')
    release()
    await settle()
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_remote' && c.args.sessionId === 's2').map((c) => c.args.path))
      .toEqual(['.', '/home/other/x', '/home'])
    expect(leftFolder()).toBe('/home')
  })

  it('lists the folder it showed again after reconnecting the session', async () => {
    listing = [{ name: 'sub', path: '/srv/sub', is_dir: true, is_symlink: false, size: 0, modified: 0 }]
    const ssh = await mountConnected()
    rows()[0]!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await settle()
    const rightFolder = () => [...host.querySelectorAll<HTMLElement>('[data-pane="remote"] .segment')].pop()?.dataset.path
    expect(rightFolder()).toBe('/srv/sub')

    healthy = false
    press('F5')
    await settle()
    await settle()
    expect(ssh.activeSessionId).toBe('s3')
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_remote' && c.args.sessionId === 's3').pop()?.args.path).toBe('/srv/sub')
    expect(rightFolder()).toBe('/srv/sub')
  })

  it('copies the selection to the other pane with Alt+F5, and moves it with F6 by asking to delete the sources after', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountBrowser()
    const name = rows().map((row) => row.dataset.name!).find((n) => listing.some((e) => e.name === n && !e.is_dir))!
    rows().find((row) => row.dataset.name === name)!.click()
    press('F5', { altKey: true })
    await vi.waitFor(() => expect(bridge.calls.filter((c) => c.cmd === 'sftp_download')).toHaveLength(1))
    expect(bridge.calls.find((c) => c.cmd === 'sftp_download')!.args).toMatchObject({ sessionId: 's1', localPath: `/home/ann/${name}` })
    expect(host.querySelector('.delete-confirm')).toBeNull()
    press('F6')
    await vi.waitFor(() => expect(host.querySelector('.delete-confirm')).not.toBeNull())
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_download')).toHaveLength(2)
    expect(host.querySelector('.delete-question')!.textContent).toContain(`"${name}"`)
  })

  it('uploads files dropped from another program on the right pane, lighting the pane under the pointer', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountBrowser()
    const emit = (name: string, payload: unknown) => window.__BRINVALE_IPC__!.emit(name, payload)
    const paneRect = (pane: string) => host.querySelector<HTMLElement>(`[data-pane="${pane}"]`)!
    paneRect('remote').getBoundingClientRect = () => ({ left: 400, right: 800, top: 0, bottom: 600, width: 400, height: 600, x: 400, y: 0, toJSON: () => ({}) })
    paneRect('local').getBoundingClientRect = () => ({ left: 0, right: 399, top: 0, bottom: 600, width: 399, height: 600, x: 0, y: 0, toJSON: () => ({}) })
    const listened = () => bridge.calls.filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event)
    await vi.waitFor(() => expect(listened()).toContain('brinvale://drag-drop'))
    emit('brinvale://drag-enter', { position: { x: 500, y: 100 }, paths: ['/tmp/dropped.txt'] })
    await settle()
    expect(paneRect('remote').dataset.dropTarget).toBe('true')
    emit('brinvale://drag-over', { position: { x: 100, y: 100 } })
    await settle()
    expect(paneRect('remote').dataset.dropTarget).toBeUndefined()
    expect(paneRect('local').dataset.dropTarget).toBe('true')
    emit('brinvale://drag-leave', { position: { x: 0, y: 0 } })
    await settle()
    expect(paneRect('local').dataset.dropTarget).toBeUndefined()
    emit('brinvale://drag-drop', { position: { x: 500, y: 100 }, paths: ['/tmp/dropped.txt'] })
    await vi.waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'sftp_get_paths_metadata')).toBe(true))
    expect(bridge.calls.find((c) => c.cmd === 'sftp_get_paths_metadata')!.args).toEqual({ paths: ['/tmp/dropped.txt'] })
    await vi.waitFor(() => expect(bridge.calls.find((c) => c.cmd === 'sftp_upload')?.args).toMatchObject({ localPath: '/tmp/dropped.txt', remotePath: '/srv/dropped.txt' }))
  })

  it('offers the transfer entry in the context menu, which starts the download into the left pane\'s folder', async () => {
    await mountBrowser()
    const row = rows()[0]!
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 50, clientY: 80 }))
    await settle()
    const items = [...host.querySelectorAll<HTMLElement>('.sftp-context-menu .menu-item')].map((item) => item.dataset.item)
    expect(items).toContain('rename')
    expect(items).toContain('delete')
    expect(items).toContain('transfer')
    expect(items).not.toContain('paste')
    host.querySelector<HTMLElement>('.sftp-context-menu .menu-item[data-item="transfer"]')!.click()
    await vi.waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'sftp_download' || c.cmd === 'sftp_crawl_remote_paths')).toBe(true))
    const started = bridge.calls.find((c) => c.cmd === 'sftp_download' || c.cmd === 'sftp_crawl_remote_paths')!
    expect(JSON.stringify(started.args)).toContain(row.dataset.name!)
  })
})

const folder = (name: string): BrowserEntry => ({ name, path: `/srv/${name}`, is_dir: true, is_symlink: false, size: 0, modified: 0 })
const paneEl = (pane: 'local' | 'remote') => host.querySelector<HTMLElement>(`[data-pane="${pane}"]`)!
const paneRows = (pane: 'local' | 'remote') => [...paneEl(pane).querySelectorAll<HTMLElement>('tr[data-entry-row]')]
const buttonTitles = (pane: 'local' | 'remote') => [...paneEl(pane).querySelectorAll<HTMLElement>('header button')].map((b) => b.title)
const toastText = () => host.querySelector('.browser-toast .toast-text')?.textContent ?? null
const buttonNamed = (text: string, within: ParentNode = host) =>
  [...within.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text) ?? null

async function menuOn(target: HTMLElement): Promise<string[]> {
  target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 50, clientY: 80 }))
  await settle()
  const items = [...host.querySelectorAll<HTMLElement>('.sftp-context-menu .menu-item')].map((item) => item.dataset.item!)
  window.dispatchEvent(new MouseEvent('click'))
  await settle()
  return items
}

/** Types a path into a pane's path bar and presses Enter. */
async function typePath(pane: 'local' | 'remote', path: string) {
  paneEl(pane).querySelector<HTMLElement>('[title^="Edit path directly"]')!.click()
  await settle()
  const input = paneEl(pane).querySelector<HTMLInputElement>('.path-input')!
  input.value = path
  input.dispatchEvent(new Event('input'))
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
  await settle()
}

describe('SftpBrowser, as a new user meets it', () => {
  it('starts on the local pane without a session, with no tools that need one', async () => {
    localListing = [{ name: 'a.txt', path: '/home/ann/a.txt', is_dir: false, is_symlink: false, size: 1, modified: 0 }]
    await mountBrowser(null)
    expect(paneEl('local').dataset.active).toBe('true')
    expect(paneEl('remote').dataset.active).toBe('false')
    const titles = buttonTitles('local')
    expect(titles.some((t) => t.startsWith('Compare with'))).toBe(false)
    expect(titles.some((t) => t.includes('Synchronized Browsing'))).toBe(false)
    expect(titles).toContain('New File')
    press('ArrowDown')
    press('ArrowDown')
    await settle()
    expect(paneRows('local')[0]!.dataset.selected).toBe('true')
  })

  it('shows the tools that need a session once there is one', async () => {
    await mountBrowser()
    expect(paneEl('remote').dataset.active).toBe('true')
    const titles = buttonTitles('local')
    expect(titles).toContain('Compare with Remote Directory (Ctrl+Shift+C)')
    expect(titles).toContain('Turn ON Synchronized Browsing (Lockstep Navigation)')
  })

  it('opens the permissions dialog for the entry whose permissions cell is clicked', async () => {
    await mountBrowser()
    const cell = paneRows('remote')[1]!.querySelector<HTMLElement>('[title^="Click to edit: chmod"]')!
    expect(cell.title).toBe('Click to edit: chmod 0644 (-rw-r--r--)')
    cell.click()
    await settle()
    expect(host.querySelector('.numeric-field')).not.toBeNull()
    expect(host.querySelector('.sftp-dialog-card')!.textContent).toContain('/srv/file000001.txt')
  })

  it('counts every entry of the list in quick look\'s position, folders too', async () => {
    listing = [folder('d1'), folder('d2'), ...entries(3)]
    await mountBrowser()
    paneRows('remote')[4]!.click()
    press(' ', { code: 'Space' })
    await settle()
    expect(host.querySelector('.quick-look .position')!.textContent).toBe('5 of 5')
    host.querySelector<HTMLElement>('.quick-look [title^="Next file"]')!.click()
    await settle()
    expect(host.querySelector('.quick-look .position')!.textContent).toBe('3 of 5')
  })

  it('offers Copy and Cut on both panes, the transfers pasting remote entries', async () => {
    localListing = [{ name: 'a.txt', path: '/home/ann/a.txt', is_dir: false, is_symlink: false, size: 1, modified: 0 }]
    await mountBrowser()
    const remoteItems = await menuOn(paneRows('remote')[0]!)
    expect(remoteItems).toContain('cut')
    expect(remoteItems).toContain('copy')
    paneRows('remote')[0]!.click()
    press('c', { ctrlKey: true })
    await settle()
    expect(toastText()).toBe('Copied 1 item to clipboard')
    press('x', { ctrlKey: true })
    await settle()
    expect(toastText()).toBe('Cut 1 item to clipboard')
    expect(await menuOn(paneEl('remote').querySelector('.pane-body')!)).toContain('paste')

    expect(await menuOn(paneRows('local')[0]!)).toContain('copy')
    paneRows('local')[0]!.click()
    press('c', { ctrlKey: true })
    await settle()
    expect(toastText()).toBe('Copied 1 item to clipboard')
    expect(await menuOn(paneEl('local').querySelector('.pane-body')!)).toContain('paste')
  })

  it('offers no reconnect for a mistyped path on a session that answers', async () => {
    await mountConnected()
    await typePath('remote', '/nope')
    const error = paneEl('remote').querySelector<HTMLElement>('.pane-error')!
    expect(error.textContent).toContain('No such file')
    expect(buttonNamed('Retry', error)).not.toBeNull()
    expect(buttonNamed('Reconnect Now', error)).toBeNull()
  })

  it('asks before a reconnect replaces a session that still answers, naming its terminal', async () => {
    await mountConnected()
    healthy = false
    await typePath('remote', '/nope')
    const connects = () => bridge.calls.filter((c) => c.cmd === 'ssh_connect').length
    const reconnectButton = () => buttonNamed('Reconnect Now', paneEl('remote').querySelector('.pane-error')!)!
    expect(reconnectButton()).not.toBeNull()

    healthy = true
    reconnectButton().click()
    await settle()
    const ask = host.querySelector<HTMLElement>('.reconnect-confirm')!
    expect(ask.textContent).toContain('ann@one.test')
    expect(connects()).toBe(1)
    buttonNamed('Cancel', ask)!.click()
    await settle()
    expect(host.querySelector('.reconnect-confirm')).toBeNull()
    expect(connects()).toBe(1)

    reconnectButton().click()
    await settle()
    buttonNamed('Reconnect', host.querySelector('.reconnect-confirm')!)!.click()
    await settle()
    await settle()
    expect(connects()).toBe(2)
    expect(bridge.calls.filter((c) => c.cmd === 'ssh_disconnect').map((c) => c.args.sessionId)).toEqual(['s1'])
  })

  it('reconnects at once a session that no longer answers, and says its terminal is a new shell and what stopped with it', async () => {
    const ssh = await mountConnected()
    useDirWatcherStore().pairings = [{
      id: 'w1', session_id: 's1', local_dir: '/home/ann/site', remote_dir: '/srv', enabled: true, ignore_patterns: [],
      last_sync_time: null, last_synced_file: null, status: 'watching', error: null, files_uploaded: 0,
    }]
    healthy = false
    await typePath('remote', '/nope')
    buttonNamed('Reconnect Now', paneEl('remote').querySelector('.pane-error')!)!.click()
    await settle()
    await settle()
    expect(host.querySelector('.reconnect-confirm')).toBeNull()
    expect(ssh.activeSessionId).toBe('s3')
    expect(toastText()).toBe('Session ann@one.test:22 (SFTP) was reconnected. Its terminal is a new shell. '
      + 'Stopped with it: folder pairing /home/ann/site → /srv.')
  })
})

describe('SftpBrowser, searching, pairing and editing outside', () => {
  const menuItem = (id: string) => host.querySelector<HTMLElement>(`.sftp-context-menu .menu-item[data-item="${id}"]`)

  it('searches a folder from its menu and from Ctrl+Shift+F, and opens a found file in the editor', async () => {
    listing = [folder('www'), ...entries(2)]
    await mountBrowser()
    rows()[0]!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 50, clientY: 80 }))
    await settle()
    menuItem('searchRemote')!.click()
    await settle()
    const base = () => host.querySelector<HTMLInputElement>('.sftp-search-modal .search-base')
    expect(base()!.value).toBe('/srv/www')
    const input = host.querySelector<HTMLInputElement>('.search-input')!
    input.value = 'conf'
    input.dispatchEvent(new Event('input'))
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    await settle()
    const search = bridge.calls.find((c) => c.cmd === 'sftp_search_remote')!
    expect(search.args.query).toMatchObject({ session_id: 's1', base_path: '/srv/www', query: 'conf' })
    host.querySelector<HTMLElement>('.search-row .search-open')!.click()
    await settle()
    expect(host.querySelector('.file-editor')).not.toBeNull()
    expect(bridge.calls.some((c) => c.cmd === 'sftp_read_file_text' && c.args.path === '/srv/www/deep/app.conf')).toBe(true)
    expect(host.querySelector<HTMLElement>('.sftp-search-modal')!.style.display).toBe('none')

    host.querySelector<HTMLElement>('.file-editor [title^="Close"]')?.click()
    await settle()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await settle()
    expect(host.querySelector('.file-editor')).toBeNull()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await settle()
    expect(base()).toBeNull()
    press('F', { ctrlKey: true, shiftKey: true })
    await settle()
    expect(base()!.value).toBe('/srv')
  })

  it('starts an external edit from the menu with a notice, and shows a file no editor opened in the toast and the bar, naming the setting', async () => {
    await mountBrowser()
    const hint = 'Choose an editor under Settings → Developer → Custom Command / Path.'
    for (const [index, expected] of [
      [0, 'Watching file000000.txt for external edits (auto-upload on save)'],
      [1, `Failed to open in external editor: Failed to open file: no opener ${hint}`],
    ] as const) {
      rows()[index]!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 50, clientY: 80 }))
      await settle()
      menuItem('external')!.click()
      await settle()
      expect(toastText()).toBe(expected)
    }
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_start_external_edit').map((c) => c.args.preferredEditor)).toEqual(['default', 'default'])
    expect(host.querySelectorAll('.sftp-external-edit-bar .edit-chip')).toHaveLength(1)
    const failure = host.querySelector<HTMLElement>('.sftp-external-edit-bar .edit-open-failure')!
    expect(failure.textContent).toContain('file000001.txt')
    expect(failure.querySelector('.edit-open-error')!.textContent).toBe('Failed to open file: no opener')
    failure.querySelector<HTMLElement>('.edit-open-settings')!.click()
    await settle()
    expect([useSettingsStore().isSettingsModalOpen, useSettingsStore().settingsModalTab]).toEqual([true, 'developer'])
  })

  it('pairs the current local folder with the current remote folder from the local menu', async () => {
    await mountBrowser()
    paneEl('local').querySelector('.pane-body')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 50, clientY: 80 }))
    await settle()
    menuItem('pairFolder')!.click()
    await settle()
    expect(host.querySelector<HTMLInputElement>('.watcher-local')!.value).toBe('/home/ann')
    expect(host.querySelector<HTMLInputElement>('.watcher-remote')!.value).toBe('/srv')
  })
})

describe('SftpBrowser, the panes\' headers', () => {
  const localFile = { name: 'a.txt', path: '/home/ann/a.txt', is_dir: false, is_symlink: false, size: 1, modified: 0 }
  const header = (pane: 'local' | 'remote') => paneEl(pane).querySelector<HTMLElement>('header')!
  const headerButton = (pane: 'local' | 'remote', title: string) =>
    [...header(pane).querySelectorAll<HTMLButtonElement>('button')].find((b) => b.title === title) ?? null

  it.each([
    ['without a session', null, {
      local: ['Settings (Transfers, Master Password, Protocols)', 'Browse WSL Linux distributions'],
      notLocal: ['Directory Watcher & Live Auto-Upload (Folder Pairing)', 'Recursive Remote Search & SSH Grep (Ctrl+Shift+F)'],
      remote: [], notRemote: ['Recursive Remote Search & SSH Grep (Ctrl+Shift+F)'],
    }],
    ['with a session', 's1', {
      local: ['Directory Watcher & Live Auto-Upload (Folder Pairing)', 'Settings (Transfers, Master Password, Protocols)', 'Browse WSL Linux distributions'],
      notLocal: ['Recursive Remote Search & SSH Grep (Ctrl+Shift+F)'],
      remote: ['Recursive Remote Search & SSH Grep (Ctrl+Shift+F)'],
      notRemote: ['Directory Watcher & Live Auto-Upload (Folder Pairing)', 'Settings (Transfers, Master Password, Protocols)', 'Browse WSL Linux distributions'],
    }],
  ] as const)('offers the extra tools %s', async (_name, session, expected) => {
    await mountBrowser(session)
    for (const title of expected.local) expect(buttonTitles('local')).toContain(title)
    for (const title of expected.notLocal) expect(buttonTitles('local')).not.toContain(title)
    for (const title of expected.remote) expect(buttonTitles('remote')).toContain(title)
    for (const title of expected.notRemote) expect(buttonTitles('remote')).not.toContain(title)
    expect(buttonTitles('local').some((t) => t.includes('selected item(s)'))).toBe(false)
  })

  it.each([
    ['the local pane', 'local', false, 'Upload 1 selected item(s) to remote (Alt+F5)', 'Delete 1 selected item(s) (F8 / Delete)', 'sftp_upload', 's1'],
    ['the right pane', 'remote', false, 'Download 1 selected item(s) to local (Alt+F5)', 'Delete 1 selected item(s) from server (F8 / Delete)', 'sftp_download', 's1'],
    // the left session's entry is a folder: its transfer starts with a crawl on that session
    ['the left pane on a second session', 'local', true, 'Transfer 1 selected item(s) to right pane', 'Delete 1 selected item(s) from server (F8 / Delete)', 'sftp_crawl_remote_paths', 's2'],
  ] as const)('with a selection in %s offers its transfer and its deletion, and the transfer runs', async (_name, pane, leftSession, transfer, remove, command, from) => {
    localListing = [localFile]
    await mountBrowser()
    if (leftSession) await switchLeftSource('s2')
    expect(buttonTitles(pane).some((t) => t.includes('selected item(s)'))).toBe(false)
    paneRows(pane)[0]!.click()
    await settle()
    expect(buttonTitles(pane).filter((t) => t.includes('selected item(s)'))).toEqual([transfer, remove])
    headerButton(pane, transfer)!.click()
    await vi.waitFor(() => expect(bridge.calls.find((c) => c.cmd === command)?.args.sessionId).toBe(from))
  })

  it('offers no upload of a local selection without a session, only its deletion', async () => {
    localListing = [localFile]
    await mountBrowser(null)
    paneRows('local')[0]!.click()
    await settle()
    expect(buttonTitles('local').filter((t) => t.includes('selected item(s)'))).toEqual(['Delete 1 selected item(s) (F8 / Delete)'])
  })

  it('opens the search, the pairing dialog and the settings from the headers', async () => {
    await mountBrowser()
    headerButton('remote', 'Recursive Remote Search & SSH Grep (Ctrl+Shift+F)')!.click()
    await settle()
    expect(host.querySelector<HTMLInputElement>('.sftp-search-modal .search-base')!.value).toBe('/srv')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await settle()
    headerButton('local', 'Directory Watcher & Live Auto-Upload (Folder Pairing)')!.click()
    await settle()
    expect(host.querySelector<HTMLInputElement>('.watcher-local')!.value).toBe('/home/ann')
    expect(host.querySelector<HTMLInputElement>('.watcher-remote')!.value).toBe('/srv')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await settle()
    headerButton('local', 'Settings (Transfers, Master Password, Protocols)')!.click()
    await settle()
    expect(useSettingsStore().isSettingsModalOpen).toBe(true)
  })

  it('lists the sources under their headings in the left pane and only the sessions in the right one', async () => {
    await mountBrowser()
    const menuText = (pane: 'local' | 'remote') => {
      const menu = paneEl(pane).querySelector<HTMLElement>('.pane-source-menu')
      return menu ? [...menu.children].map((item) => item.textContent!.trim()) : null
    }
    expect(paneEl('local').querySelector<HTMLElement>('.pane-source-button')!.title).toBe('Switch pane source (Local Files / Remote Sessions)')
    paneEl('local').querySelector<HTMLElement>('.pane-source-button')!.click()
    await settle()
    expect(menuText('local')).toEqual(['Select Pane Source', '✓Local Files', 'Remote Sessions', 'ann@one.test (SFTP)', 'bob@two.test (SFTP)'])
    window.dispatchEvent(new MouseEvent('click'))
    await settle()
    expect(menuText('local')).toBeNull()
    const right = paneEl('remote').querySelector<HTMLElement>('.pane-source-button')!
    expect([right.title, right.textContent]).toEqual(['', 'ann@one.test▾'])
    right.click()
    await settle()
    expect(menuText('remote')).toEqual(['✓ann@one.test (SFTP)', 'bob@two.test (SFTP)'])
  })

  it.each([
    ['none listed', [], ['Ubuntu-24.04'], true],
    ['the ones listed', ['Debian', 'Ubuntu-22.04'], ['Debian', 'Ubuntu-22.04'], false],
  ])('offers the WSL distributions: %s', async (_name, listed, shown, none) => {
    let answer!: (names: string[]) => void
    wslReply = () => new Promise((resolve) => { answer = (names) => resolve({ ok: names }) })
    await mountBrowser(null)
    headerButton('local', 'Browse WSL Linux distributions')!.click()
    await settle()
    const menu = () => paneEl('local').querySelector<HTMLElement>('.pane-wsl-menu')!
    expect(menu().textContent).toContain('WSL Distributions')
    expect(menu().querySelector('.wsl-scanning')!.textContent).toBe('Scanning distros...')
    answer(listed)
    await settle()
    expect(!!menu().querySelector('.wsl-none')).toBe(none)
    if (none) expect(menu().querySelector('.wsl-none')!.textContent).toBe('No running WSL distros detected.')
    const choices = [...menu().querySelectorAll<HTMLElement>('.wsl-distribution')]
    expect(choices.map((c) => c.dataset.distribution)).toEqual(shown)
    expect(choices[0]!.querySelector('.wsl-folder')!.textContent).toBe(`//wsl.localhost/${shown[0]}`)
    choices[0]!.click()
    await settle()
    expect(bridge.calls.filter((c) => c.cmd === 'sftp_list_local').pop()?.args).toEqual({ dirPath: `//wsl.localhost/${shown[0]}` })
    expect(paneEl('local').querySelector('.pane-wsl-menu')).toBeNull()
  })
})

describe('SftpBrowser under a dialog of another part', () => {
  // The browser with the frame's connection manager and host-key prompt over it.
  const managerOpen = ref(false)
  async function mountUnderDialogs() {
    managerOpen.value = false
    const pinia: Pinia = createPinia()
    setActivePinia(pinia)
    useSshStore().$patch({ sessions: tabs.map((tab) => ({ ...tab })) })
    app = createApp({
      render: () => [
        h(SftpBrowser, { sessionId: 's1', active: true }),
        managerOpen.value ? h(ConnectionManagerModal, { onClose: () => { managerOpen.value = false } }) : null,
        h(HostKeyPromptModal),
      ],
    })
    app.use(pinia)
    app.mount(host)
    await settle()
  }
  const reads = () => bridge.calls.filter((c) => c.cmd === 'sftp_read_file_text').length
  const listings = () => bridge.calls.filter((c) => c.cmd === 'sftp_list_remote').length
  const deleteAsked = () => document.querySelector('.delete-confirm-button') !== null
  async function pressAll(keys: string[]) {
    for (const key of keys) {
      press(key)
      await settle()
    }
  }

  it('leaves Enter, Backspace and Delete to the connection manager, and takes them again once it is closed', async () => {
    await mountUnderDialogs()
    rows()[0]!.click()
    await settle()
    managerOpen.value = true
    await settle()
    const before = listings()
    await pressAll(['Enter', 'Backspace', 'Delete', 'F2', 'F7'])
    expect([reads(), listings() - before, deleteAsked(), document.querySelector('.dialog-input')]).toEqual([0, 0, false, null])
    expect(document.querySelector('.connection-manager')).not.toBeNull()

    press('Escape')
    await settle()
    expect(document.querySelector('.connection-manager')).toBeNull()
    press('Delete')
    await settle()
    expect(deleteAsked()).toBe(true)
  })

  it('leaves Enter to the host-key prompt: no editor opens on the file selected behind it', async () => {
    await mountUnderDialogs()
    rows()[0]!.click()
    await settle()
    window.__BRINVALE_IPC__!.emit('ssh:host_key_prompt', {
      request_id: 'r1', host: 'new.test', port: 22, algorithm: 'ssh-ed25519', fingerprint: 'SHA256:x', status: 'unknown',
    })
    await settle()
    expect(document.querySelector('[role="alertdialog"]')).not.toBeNull()
    await pressAll(['Enter', 'Delete'])
    expect([reads(), deleteAsked(), document.querySelector('.file-editor')]).toEqual([0, false, null])

    press('Escape')
    await settle()
    expect(bridge.calls.filter((c) => c.cmd === 'ssh_host_key_respond').map((c) => c.args)).toEqual([{ requestId: 'r1', accept: false }])
    press('Enter')
    await settle()
    expect(reads()).toBe(1)
  })
})

import { createPinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DirWatcherPairing, ExternalEditInfo, RemoteSearchResultItem } from '../app/types/liveSync'
import { mountPart } from './mount-part'

// The search dialog, the folder-pairing dialog and the external-edit bar over a stand-in
// for their API module.
const { api, module: apiModule, reset } = await vi.hoisted(async () => (await import('./live-sync-api')).liveSyncApi())
vi.mock('../app/api/liveSync', () => apiModule)

const { default: SftpSearchModal } = await import('../app/components/search/SftpSearchModal.vue')
const { default: SftpDirWatcherModal } = await import('../app/components/watch/SftpDirWatcherModal.vue')
const { default: SftpExternalEditBar } = await import('../app/components/edit/SftpExternalEditBar.vue')
const { useExternalEditStore } = await import('../app/stores/externalEdit')
const { useDirWatcherStore } = await import('../app/stores/dirWatcher')
const { highlightLine, parentFolder, newSearchId } = await import('../app/utils/liveSync/search')
const { splitPatterns } = await import('../app/utils/liveSync/watch')

let parts: ReturnType<typeof mountPart>[] = []
function mount(...args: Parameters<typeof mountPart>) {
  const part = mountPart(...args)
  parts.push(part)
  return part
}

beforeEach(() => {
  reset()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  for (const part of parts) part.unmount()
  parts = []
  localStorage.clear()
})

describe('search helpers', () => {
  it.each([
    ['plain text, no search text', 'a <b> & "c"', '', false, 'a &lt;b&gt; &amp; &quot;c&quot;'],
    ['every match marked, case ignored', 'Conf conf', 'conf', false, '<m>Conf</m> <m>conf</m>'],
    ['case kept', 'Conf conf', 'conf', true, 'Conf <m>conf</m>'],
    ['a bracket taken literally', 'f(x) = (y)', '(', false, 'f<m>(</m>x) = <m>(</m>y)'],
    ['markup inside a match escaped', 'x<b>y', '<b>', false, 'x<m>&lt;b&gt;</m>y'],
    ['a quote escaped', "it's", "'", false, 'it<m>&#39;</m>s'],
  ])('highlights: %s', (_name, line, text, matchCase, expected) => {
    const html = highlightLine(line, text, matchCase).replace(/<mark class="[^"]*">/g, '<m>').replace(/<\/mark>/g, '</m>')
    expect(html).toBe(expected)
  })

  it('finds the folder of a match and makes search ids', () => {
    expect(['/etc/hosts', '/hosts', 'hosts', '/srv/www/'].map(parentFolder)).toEqual(['/etc', '/', '/', '/srv/www'])
    expect(newSearchId(1700000000000, 0.123456789)).toBe(`srch-1700000000000-${(0.123456789).toString(36).slice(2, 7)}`)
    expect(newSearchId(5, 0.5)).toBe('srch-5-i')
    expect(splitPatterns(' .git, ,node_modules ,,*.log ')).toEqual(['.git', 'node_modules', '*.log'])
    expect(splitPatterns('')).toEqual([])
  })
})

const row = (path: string, extra: Partial<RemoteSearchResultItem> = {}): RemoteSearchResultItem => ({
  path, filename: path.slice(path.lastIndexOf('/') + 1), line_number: null, line_content: null, is_dir: false, size: null, ...extra,
})

describe('search dialog', () => {
  const open = (props: Record<string, unknown> = {}) =>
    mount(SftpSearchModal, { show: true, sessionId: 's1', currentRemotePath: '/srv', ...props }, ['close', 'navigateTo', 'openEditor'])

  it('shows content matches with their line, highlighted and escaped, and hands a chosen one on', async () => {
    api.searchRemote.mockResolvedValue([
      row('/srv/a.html', { line_number: 12, line_content: '<b>conf</b> = 1' }),
      row('/srv/b.txt', { line_number: 0, line_content: '' }),
    ])
    const part = open()
    await part.settle()
    expect(part.query<HTMLInputElement>('.search-base')!.value).toBe('/srv')
    await part.click(part.query('[data-mode="content"]'))
    await part.type('.search-input', 'conf')
    await part.key('.search-input', 'Enter')
    expect(api.searchRemote.mock.calls[0]![0]).toMatchObject({ query: 'conf', search_type: 'content', base_path: '/srv' })
    expect(part.query('.search-found')!.textContent).toContain('Found 2 matches')
    const [first, second] = part.queryAll('.search-row')
    expect(first!.querySelector('.search-line-number')!.textContent).toBe('Line 12')
    expect(first!.querySelector('.search-line')!.innerHTML).toMatch(/^&lt;b&gt;<mark[^>]*>conf<\/mark>&lt;\/b&gt; = 1$/)
    expect(first!.querySelector('b')).toBeNull()
    expect(second!.querySelector('.search-line-number, .search-line')).toBeNull()
    await part.click(first!.querySelector('.search-open'))
    await part.click(second!.querySelector('.search-goto'))
    expect(part.emitted('openEditor')).toEqual([['/srv/a.html', 'a.html']])
    expect(part.emitted('navigateTo')).toEqual([['/srv']])
    expect(part.emitted('close')).toHaveLength(1)
  })

  it('shows a failed search as an error, never as "No search results"', async () => {
    api.searchRemote.mockRejectedValueOnce("Session 's1' not connected").mockResolvedValueOnce([])
    const part = open()
    await part.type('.search-input', 'x')
    await part.click(part.query('.search-start'))
    expect(part.query('.search-error')!.textContent).toBe("Search Error: Session 's1' not connected")
    expect(part.query('.search-empty')).toBeNull()
    await part.click(part.query('.search-start'))
    expect(part.query('.search-error')).toBeNull()
    expect(part.query('.search-empty')!.textContent).toContain('No search results')
  })

  it.each([
    ['three rows', ['/srv/a.conf', '/srv/b.conf', '/srv/c.conf'], 'Search stopped. Showing 3 matches found before stopping.'],
    ['one row', ['/srv/a.conf'], 'Search stopped. Showing 1 match found before stopping.'],
    ['no rows', [], 'Search stopped. No matches were found before stopping.'],
  ])('stops at once and shows what the stopped search found: %s', async (_name, paths, banner) => {
    let answer!: (rows: RemoteSearchResultItem[]) => void
    api.searchRemote.mockImplementation(() => new Promise((resolve) => { answer = resolve }))
    const part = open()
    await part.type('.search-input', 'conf')
    await part.click(part.query('.search-start'))
    expect(part.query('.search-running')).not.toBeNull()
    await part.click(part.query('.search-stop'))
    expect(api.cancelSearch).toHaveBeenCalledWith(api.searchRemote.mock.calls[0]![0].search_id)
    expect(part.query('.search-running')).toBeNull()
    expect(part.query('.search-stopped')!.textContent!.trim()).toBe('Search stopped.')
    answer(paths.map((path) => row(path)))
    await part.settle()
    expect(part.query('.search-stopped')!.textContent!.replace(/\s+/g, ' ').trim()).toBe(banner)
    expect(part.queryAll('.search-row').map((el) => (el as HTMLElement).dataset.path)).toEqual(paths)
    expect(part.query('.search-stopped-badge')?.textContent ?? null).toBe(paths.length ? 'Stopped' : null)
    expect(part.query('.search-empty')).toBeNull()
  })

  it('cancels a running search on Escape and closes', async () => {
    api.searchRemote.mockImplementation(() => new Promise(() => {}))
    const part = open()
    await part.type('.search-input', 'conf')
    await part.click(part.query('.search-start'))
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))
    await part.settle()
    expect(api.cancelSearch).toHaveBeenCalledTimes(1)
    expect(part.emitted('close')).toHaveLength(1)
  })

  it('opens again on the new folder with the last text kept and the results gone; Escape waits while covered', async () => {
    api.searchRemote.mockResolvedValue([row('/srv/a')])
    const part = open()
    await part.type('.search-input', 'a')
    await part.click(part.query('.search-start'))
    part.props.show = false
    await part.settle()
    Object.assign(part.props, { show: true, currentRemotePath: '/etc' })
    await part.settle()
    expect(part.query<HTMLInputElement>('.search-input')!.value).toBe('a')
    expect(part.query<HTMLInputElement>('.search-base')!.value).toBe('/etc')
    expect(part.queryAll('.search-row')).toHaveLength(0)
    part.props.covered = true
    await part.settle()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    expect(part.emitted('close')).toHaveLength(0)
  })
})

const pairing = (id: string, extra: Partial<DirWatcherPairing> = {}): DirWatcherPairing => ({
  id, session_id: 's1', local_dir: '/home/ann/site', remote_dir: '/var/www/site', enabled: true, ignore_patterns: [],
  last_sync_time: null, last_synced_file: null, status: 'watching', error: null, files_uploaded: 0, ...extra,
})

describe('folder-pairing dialog', () => {
  const open = (props: Record<string, unknown> = {}) => mount(
    SftpDirWatcherModal, { show: true, sessionId: 's1', initialLocalDir: '/home/ann/site', initialRemoteDir: '/var/www/site', ...props }, ['close', 'toast'],
  )

  it('keeps Start disabled without both folders and refuses to start without a session', async () => {
    const part = open({ initialLocalDir: '', initialRemoteDir: '/var/www/site' })
    await part.settle()
    expect(part.query<HTMLButtonElement>('.watcher-start')!.disabled).toBe(true)
    await part.type('.watcher-local', '/home/ann/site')
    await part.type('.watcher-remote', '   ')
    expect(part.query<HTMLButtonElement>('.watcher-start')!.disabled).toBe(true)
    part.unmount()
    const sessionless = open({ sessionId: null })
    await sessionless.settle()
    await sessionless.click(sessionless.query('.watcher-start'))
    expect(sessionless.query('.watcher-error')!.textContent!.trim()).toBe('No active connection session')
    expect(api.startDirWatcher).not.toHaveBeenCalled()
  })

  it('starts with the pattern field as a list (an empty field is an empty list), then lists the pairing', async () => {
    api.startDirWatcher.mockResolvedValue(pairing('watch-1'))
    const part = open()
    await part.settle()
    expect(api.listDirWatchers).toHaveBeenCalledWith('s1')
    expect(part.query('.watcher-empty')).not.toBeNull()
    await part.type('.watcher-patterns', '')
    await part.click(part.query('.watcher-start'))
    expect(api.startDirWatcher).toHaveBeenCalledWith('s1', '/home/ann/site', '/var/www/site', [])
    expect(part.emitted('toast')).toEqual([['Directory auto-sync activated: /home/ann/site ➔ /var/www/site']])
    expect(part.query<HTMLInputElement>('.watcher-local')!.value).toBe('')
    expect(part.queryAll('.watcher-row')).toHaveLength(1)
    expect(part.query('.watcher-status')!.textContent!.trim()).toBe('WATCHING')
  })

  it('shows the back end\'s refusal, and a paused row at once after Pause', async () => {
    api.startDirWatcher.mockRejectedValue("Local directory '/nope' does not exist")
    api.listDirWatchers.mockResolvedValue([pairing('watch-1', { status: 'error', error: 'Permission denied', files_uploaded: 1, last_synced_file: 'a.txt' })])
    api.toggleDirWatcher.mockResolvedValue(pairing('watch-1', { enabled: false, status: 'paused', error: 'Permission denied', files_uploaded: 1 }))
    const part = open({ initialLocalDir: '/nope' })
    await part.settle()
    await part.click(part.query('.watcher-start'))
    expect(part.query('.watcher-error')!.textContent!.trim()).toBe("Local directory '/nope' does not exist")
    const rowText = part.query('.watcher-row')!.textContent!
    expect(rowText).toContain('ERROR')
    expect(rowText).toContain('1 file synced')
    expect(rowText).toContain('Last: a.txt')
    expect(rowText).toContain('Error: Permission denied')
    await part.click(part.byText('Pause'))
    expect(api.toggleDirWatcher).toHaveBeenCalledWith('watch-1', false)
    expect(part.query('.watcher-status')!.textContent!.trim()).toBe('PAUSED')
    expect(part.byText('Resume').title).toBe('Resume watcher')
  })
})

const edit = (id: string, extra: Partial<ExternalEditInfo> = {}): ExternalEditInfo => ({
  id, session_id: 's1', remote_path: `/srv/${id}.php`, local_path: `/tmp/brinvale_ext_edits/s1/${id}/${id}.php`,
  filename: `${id}.php`, last_synced_at: 1, status: 'watching', error: null, ...extra,
})

describe('external-edit bar', () => {
  async function openBar(edits: ExternalEditInfo[], sessionId = 's1') {
    const pinia = createPinia()
    const part = mount(SftpExternalEditBar, { sessionId }, [], pinia)
    api.listExternalEdits.mockResolvedValue(edits)
    await useExternalEditStore(pinia).init()
    await part.settle()
    return part
  }

  it('says when no editor opened the file, names the setting, and goes when dismissed', async () => {
    const pinia = createPinia()
    const part = mount(SftpExternalEditBar, { sessionId: 's1' }, [], pinia)
    const store = useExternalEditStore(pinia)
    const gio = "Failed to open file: gio: file:///tmp/brinvale_ext_edits/s1/ext-1/notes.md: Failed to find default application for content type 'text/markdown'"
    api.startExternalEdit.mockRejectedValueOnce(gio).mockRejectedValueOnce('Session \'s2\' not found')
    await expect(store.startEdit('s1', '/srv/notes.md', null)).rejects.toBe(gio)
    await part.settle()
    const bar = part.query('.sftp-external-edit-bar')!
    expect(bar.textContent).not.toContain('Live Sync Active')
    expect(part.query('.edit-not-live')!.textContent!.trim()).toBe('Live Sync not started')
    expect(part.query('.edit-open-failure')!.textContent).toContain('notes.md')
    expect(part.query('.edit-open-failure')!.textContent).toContain('Not opened')
    expect(part.query('.edit-open-error')!.textContent).toBe(gio)
    expect(part.query('.edit-open-settings')!.textContent!.trim()).toBe('Choose an editor under Settings → Developer → Custom Command / Path.')
    await part.click(part.query('.edit-open-dismiss'))
    expect(part.query('.sftp-external-edit-bar')).toBeNull()

    // another session's refusal stays out of this bar; one that no setting fixes names none
    await expect(store.startEdit('s2', '/srv/other.md', null)).rejects.toBe('Session \'s2\' not found')
    await part.settle()
    expect(part.query('.sftp-external-edit-bar')).toBeNull()
    part.props.sessionId = 's2'
    await part.settle()
    expect(part.query('.edit-open-error')!.textContent).toBe('Session \'s2\' not found')
    expect(part.query('.edit-open-settings')).toBeNull()
  })

  it('lists only its session\'s edits and hides itself when the last one stops', async () => {
    api.stopExternalEdit.mockResolvedValue(undefined)
    const part = await openBar([edit('ext-1'), edit('ext-2', { session_id: 's2' })])
    expect(part.queryAll('.edit-chip').map((chip) => chip.dataset.editId)).toEqual(['ext-1'])
    expect(part.query('.edit-stop-all')).toBeNull()
    expect(part.query('.edit-status')!.textContent!.trim()).toBe('Watching')
    await part.click(part.query('.edit-stop'))
    expect(api.stopExternalEdit).toHaveBeenCalledWith('ext-1')
    expect(part.query('.sftp-external-edit-bar')).toBeNull()
  })

  it('turns a failed upload red with its error, retries it on a click, and red again when the retry fails', async () => {
    const part = await openBar([edit('ext-1')])
    api.handlers.edit!(edit('ext-1', { status: 'syncing' }))
    await part.settle()
    expect(part.query('.edit-status')!.textContent!.trim()).toBe('Uploading...')
    api.handlers.edit!(edit('ext-1', { status: 'error', error: 'Permission denied' }))
    await part.settle()
    const retry = part.query<HTMLButtonElement>('.edit-retry')!
    expect([retry.textContent!.trim(), retry.title]).toEqual(['Failed', 'Permission denied'])
    expect(part.query('.edit-error')!.textContent).toBe('Permission denied')
    let fail!: (error: unknown) => void
    api.retryExternalEditUpload.mockReturnValue(new Promise((_ok, ko) => { fail = ko }))
    await part.click(retry)
    expect(api.retryExternalEditUpload).toHaveBeenCalledWith('ext-1')
    expect(part.query('.edit-status')!.textContent!.trim()).toBe('Uploading...')
    fail('Connection dropped or session closed')
    await part.settle()
    expect(part.query<HTMLButtonElement>('.edit-retry')!.title).toBe('Connection dropped or session closed')
  })

  it('asks before stopping an edit whose upload failed, naming where its copy stays; Keep leaves it, Stop Anyway stops', async () => {
    api.stopExternalEdit.mockResolvedValue(undefined)
    const part = await openBar([edit('ext-1', { status: 'error', error: 'Disk quota exceeded' }), edit('ext-2', { status: 'synced' })])
    await part.click(part.query('.edit-chip[data-edit-id="ext-1"] .edit-stop'))
    expect(api.stopExternalEdit).not.toHaveBeenCalled()
    expect(part.query('.edit-confirm')!.textContent).toContain('The last upload of ext-1.php failed.')
    expect(part.queryAll('.edit-confirm-path').map((p) => p.textContent)).toEqual(['/tmp/brinvale_ext_edits/s1/ext-1/ext-1.php'])
    await part.click(part.query('.edit-confirm-keep'))
    expect(part.query('.edit-confirm')).toBeNull()
    expect(api.stopExternalEdit).not.toHaveBeenCalled()
    await part.click(part.query('.edit-stop-all'))
    await part.click(part.query('.edit-confirm-stop'))
    expect(api.stopExternalEdit.mock.calls).toEqual([['ext-1'], ['ext-2']])
  })

  it('re-opens an edit with the editor the settings choose', async () => {
    localStorage.setItem('brinvale_external_editor', 'custom')
    localStorage.setItem('brinvale_custom_external_editor', 'my editor')
    api.startExternalEdit.mockResolvedValue(edit('ext-1'))
    const part = await openBar([edit('ext-1')])
    await part.click(part.query('.edit-reopen'))
    expect(api.startExternalEdit).toHaveBeenCalledWith('s1', '/srv/ext-1.php', 'my editor')
  })
})


describe('developer tab\'s pairings', () => {
  it('lists the store\'s pairings with pause, resume and remove, and a hint without any', async () => {
    const { default: DeveloperTab } = await import('../app/components/settings/DeveloperTab.vue')
    const pinia = createPinia()
    const part = mount(DeveloperTab, {}, [], pinia)
    await part.settle()
    expect(part.query('.settings-no-pairings')!.textContent).toContain('Pair with Remote (Live Auto-Sync)')
    const store = useDirWatcherStore(pinia)
    store.pairings = [pairing('watch-1', { files_uploaded: 3 }), pairing('watch-2', { enabled: false, status: 'paused' })]
    await part.settle()
    const rows = part.queryAll('.settings-pairing')
    expect(rows[0]!.textContent).toContain(' Status: watching • 3 files synced ')
    expect(rows.map((r) => r.querySelector('.settings-pairing-toggle')!.textContent!.trim())).toEqual(['Pause', 'Resume'])
    api.toggleDirWatcher.mockResolvedValue(pairing('watch-2'))
    api.stopDirWatcher.mockResolvedValue(undefined)
    await part.click(rows[1]!.querySelector('.settings-pairing-toggle'))
    expect(api.toggleDirWatcher).toHaveBeenCalledWith('watch-2', true)
    await part.click(rows[0]!.querySelector('.settings-pairing-remove'))
    expect(api.stopDirWatcher).toHaveBeenCalledWith('watch-1')
    expect(part.queryAll('.settings-pairing').map((r) => r.dataset.watcherId)).toEqual(['watch-2'])
  })
})

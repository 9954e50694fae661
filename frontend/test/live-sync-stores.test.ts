import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DirWatcherPairing, DirWatcherSyncEvent, ExternalEditInfo, RemoteSearchQuery, RemoteSearchResultItem } from '../app/types/liveSync'

// The three stores of remote search, folder pairings and external edits over a stand-in
// for their API module: each test answers the commands and sends the events itself.
const { api, module: apiModule, reset } = await vi.hoisted(async () => (await import('./live-sync-api')).liveSyncApi())
vi.mock('../app/api/liveSync', () => apiModule)

const { useRemoteSearchStore } = await import('../app/stores/remoteSearch')
const { useDirWatcherStore } = await import('../app/stores/dirWatcher')
const { useExternalEditStore, externalEditorChoice, SYNC_NOTICE_MS } = await import('../app/stores/externalEdit')

/** A promise the test settles when it likes. */
function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((ok, ko) => { resolve = ok; reject = ko })
  return { promise, resolve, reject }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

beforeEach(() => {
  setActivePinia(createPinia())
  reset()
  vi.spyOn(console, 'error').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
})

const row = (path: string, extra: Partial<RemoteSearchResultItem> = {}): RemoteSearchResultItem => ({
  path, filename: path.slice(path.lastIndexOf('/') + 1), line_number: null, line_content: null, is_dir: false, size: null, ...extra,
})

describe('remote search store', () => {
  it('sends the trimmed text, the folder as typed, the options and a fresh srch- id', async () => {
    const search = useRemoteSearchStore()
    api.searchRemote.mockResolvedValue([row('/srv/app.conf')])
    search.open('  /srv ')
    Object.assign(search, { searchText: '  conf ', searchType: 'content', matchCase: true, depth: 10 })
    await search.start('s1')
    const query: RemoteSearchQuery = api.searchRemote.mock.calls[0]![0]
    expect(query).toEqual({
      search_id: expect.stringMatching(/^srch-\d+-[0-9a-z]{1,5}$/), session_id: 's1', base_path: '  /srv ', query: 'conf',
      search_type: 'content', case_sensitive: true, max_depth: 10, max_results: 200,
    })
    expect(search.phase).toBe('answered')
    expect(search.results.map((r) => r.path)).toEqual(['/srv/app.conf'])
    expect(search.elapsed).toEqual(expect.any(Number))
    expect(search.currentSearchId).toBeNull()
  })

  it('starts nothing for a blank text, without a session, or while one runs', async () => {
    const search = useRemoteSearchStore()
    const pending = deferred<RemoteSearchResultItem[]>()
    api.searchRemote.mockReturnValue(pending.promise)
    search.searchText = '   '
    await search.start('s1')
    search.searchText = 'x'
    await search.start(null)
    void search.start('s1')
    void search.start('s1')
    expect(api.searchRemote).toHaveBeenCalledTimes(1)
    pending.resolve([])
    await flush()
    expect(search.running).toBe(false)
  })

  it('tells a failed search from one that found nothing', async () => {
    const search = useRemoteSearchStore()
    search.searchText = 'needle'
    api.searchRemote.mockResolvedValueOnce([])
    await search.start('s1')
    expect([search.phase, search.error, search.results]).toEqual(['answered', null, []])
    api.searchRemote.mockRejectedValueOnce("Session 's1' not connected")
    await search.start('s1')
    expect([search.phase, search.error, search.results]).toEqual(['failed', "Session 's1' not connected", []])
    api.searchRemote.mockRejectedValueOnce(new Error('exec refused'))
    await search.start('s1')
    expect(search.error).toBe('exec refused')
    // opening again returns to the idle state and keeps the fields
    search.open('/etc')
    expect([search.phase, search.searchText, search.baseFolder]).toEqual(['idle', 'needle', '/etc'])
  })

  /** A search of "conf" on s1, stopped while it runs; its answer is the test's to give. */
  async function stoppedSearch() {
    const search = useRemoteSearchStore()
    const stoppedOne = deferred<RemoteSearchResultItem[]>()
    api.searchRemote.mockReturnValueOnce(stoppedOne.promise)
    search.searchText = 'conf'
    void search.start('s1')
    await search.stop()
    return { search, stoppedOne }
  }

  it('keeps the late answer of a stopped search: its rows show with the stop', async () => {
    const { search, stoppedOne } = await stoppedSearch()
    expect([search.phase, search.awaitingStoppedAnswer, search.results]).toEqual(['stopped', true, []])
    stoppedOne.resolve([row('/srv/a'), row('/srv/b')])
    await flush()
    expect(search.results.map((r) => r.path)).toEqual(['/srv/a', '/srv/b'])
    expect([search.phase, search.awaitingStoppedAnswer, search.running]).toEqual(['stopped', false, false])
    expect(search.elapsed).toEqual(expect.any(Number))
  })

  it('drops the late answer of a stopped search once a newer search runs', async () => {
    const search = useRemoteSearchStore()
    const first = deferred<RemoteSearchResultItem[]>()
    const second = deferred<RemoteSearchResultItem[]>()
    api.searchRemote.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise)
    search.searchText = 'conf'
    void search.start('s1')
    const firstId = api.searchRemote.mock.calls[0]![0].search_id
    await search.stop()
    expect(api.cancelSearch).toHaveBeenCalledWith(firstId)
    expect([search.phase, search.running, search.stopped]).toEqual(['stopped', false, true])

    void search.start('s1')
    first.resolve([row('/old/a'), row('/old/b')])
    await flush()
    expect(search.running).toBe(true)
    expect(search.results).toEqual([])
    second.resolve([row('/new/c')])
    await flush()
    expect(search.results.map((r) => r.path)).toEqual(['/new/c'])
    expect(search.phase).toBe('answered')
  })

  it('drops the failure and the answer of a stopped search, and the answer of one stopped by closing', async () => {
    const { search, stoppedOne } = await stoppedSearch()
    stoppedOne.reject('Transfer cancelled')
    await flush()
    expect([search.phase, search.error, search.awaitingStoppedAnswer]).toEqual(['stopped', null, false])

    const closed = deferred<RemoteSearchResultItem[]>()
    api.searchRemote.mockReturnValueOnce(closed.promise)
    void search.start('s1')
    await search.stop()
    search.open('/')
    closed.resolve([row('/late')])
    await flush()
    expect([search.phase, search.results]).toEqual(['idle', []])
  })

  it('stays stopped when the cancel request fails; abandoning cancels without waiting', async () => {
    const search = useRemoteSearchStore()
    api.searchRemote.mockReturnValue(new Promise(() => {}))
    api.cancelSearch.mockRejectedValueOnce('gone')
    search.searchText = 'x'
    void search.start('s1')
    await search.stop()
    expect([search.phase, search.stopping]).toEqual(['stopped', false])
    expect(console.warn).toHaveBeenCalledWith('Failed to cancel search:', 'gone')
    void search.start('s1')
    const id = api.searchRemote.mock.calls[1]![0].search_id
    search.abandon()
    expect(api.cancelSearch).toHaveBeenLastCalledWith(id)
    expect(search.running).toBe(false)
  })
})

const pairing = (id: string, extra: Partial<DirWatcherPairing> = {}): DirWatcherPairing => ({
  id, session_id: 's1', local_dir: `/home/ann/${id}`, remote_dir: `/srv/${id}`, enabled: true, ignore_patterns: [],
  last_sync_time: null, last_synced_file: null, status: 'watching', error: null, files_uploaded: 0, ...extra,
})
const syncEvent = (status: DirWatcherSyncEvent['status'], extra: Partial<DirWatcherSyncEvent> = {}): DirWatcherSyncEvent => ({
  watcher_id: 'watch-1', session_id: 's1', filename: 'a.txt', relative_path: 'src/a.txt', remote_path: '/srv/watch-1/src/a.txt',
  status, error: null, timestamp: 1700000000, ...extra,
})

describe('directory-watcher store', () => {
  it('subscribes once, then lists all pairings, also when subscribing fails', async () => {
    const store = useDirWatcherStore()
    api.listDirWatchers.mockResolvedValue([pairing('watch-1')])
    await Promise.all([store.init(), store.init()])
    expect(api.onDirWatcherEvent).toHaveBeenCalledTimes(1)
    expect(api.listDirWatchers).toHaveBeenCalledWith(null)
    expect(store.pairings).toHaveLength(1)

    setActivePinia(createPinia())
    const failing = useDirWatcherStore()
    api.onDirWatcherEvent.mockRejectedValueOnce('no events')
    await failing.init()
    expect(console.warn).toHaveBeenCalledWith('Failed to listen to dir-watcher:event', 'no events')
    expect(failing.pairings).toHaveLength(1)
    await failing.init()
    expect(api.onDirWatcherEvent).toHaveBeenCalledTimes(3)
  })

  it('follows a pairing through syncing, error, uploaded; an unlisted pairing changes only the last event', async () => {
    const store = useDirWatcherStore()
    api.listDirWatchers.mockResolvedValue([pairing('watch-1')])
    await store.init()
    const send = api.handlers.dir!
    const steps: [DirWatcherSyncEvent, Partial<DirWatcherPairing>][] = [
      [syncEvent('syncing'), { status: 'syncing', files_uploaded: 0 }],
      [syncEvent('error', { error: 'Permission denied' }), { status: 'error', error: 'Permission denied', files_uploaded: 0 }],
      [syncEvent('error', { error: '' }), { status: 'error', error: 'Upload failed' }],
      [syncEvent('syncing'), { status: 'syncing', error: 'Upload failed' }],
      [syncEvent('uploaded', { filename: 'b.txt', timestamp: 42 }), { status: 'watching', error: null, files_uploaded: 1, last_synced_file: 'b.txt', last_sync_time: 42 }],
      [syncEvent('uploaded'), { files_uploaded: 2, last_synced_file: 'a.txt' }],
    ]
    for (const [event, expected] of steps) {
      send(event)
      expect(store.pairings[0]).toMatchObject(expected)
      expect(store.lastSyncEvent).toEqual(event)
    }
    const other = syncEvent('uploaded', { watcher_id: 'watch-other' })
    send(other)
    expect(store.lastSyncEvent).toEqual(other)
    expect(store.pairings).toEqual([expect.objectContaining({ id: 'watch-1', files_uploaded: 2 })])
  })

  it('starts with the patterns given (an empty list stays empty, none is null) and keeps one row per pairing', async () => {
    const store = useDirWatcherStore()
    api.startDirWatcher.mockResolvedValue(pairing('watch-1'))
    await store.startWatcher('s1', '/l', '/r', [])
    await store.startWatcher('s1', '/l', '/r')
    expect(api.startDirWatcher.mock.calls).toEqual([['s1', '/l', '/r', []], ['s1', '/l', '/r', null]])
    expect(store.pairings).toHaveLength(1)
    api.startDirWatcher.mockRejectedValueOnce("Local directory '/nope' does not exist")
    await expect(store.startWatcher('s1', '/nope', '/r', [])).rejects.toBe("Local directory '/nope' does not exist")
  })

  it('pauses and resumes by the answer; a refused toggle or stop leaves the row as it was', async () => {
    const store = useDirWatcherStore()
    api.listDirWatchers.mockResolvedValue([pairing('watch-1'), pairing('watch-2')])
    await store.loadPairings('s1')
    expect(api.listDirWatchers).toHaveBeenCalledWith('s1')
    api.toggleDirWatcher.mockResolvedValueOnce(pairing('watch-1', { enabled: false, status: 'paused' }))
    expect(await store.toggleWatcher('watch-1', false)).toMatchObject({ status: 'paused' })
    expect(store.pairings[0]).toMatchObject({ enabled: false, status: 'paused' })
    api.toggleDirWatcher.mockRejectedValueOnce("Session 's1' is not connected")
    expect(await store.toggleWatcher('watch-1', true)).toBeNull()
    expect(store.pairings[0]).toMatchObject({ enabled: false, status: 'paused' })
    expect(console.error).toHaveBeenCalledWith('Failed to toggle dir watcher:', "Session 's1' is not connected")
    api.stopDirWatcher.mockRejectedValueOnce('busy')
    await store.stopWatcher('watch-2')
    expect(store.pairings.map((p) => p.id)).toEqual(['watch-1', 'watch-2'])
    api.stopDirWatcher.mockResolvedValueOnce(undefined)
    await store.stopWatcher('watch-2')
    expect(store.pairings.map((p) => p.id)).toEqual(['watch-1'])
    api.listDirWatchers.mockRejectedValueOnce('down')
    await store.loadPairings()
    expect(store.pairings.map((p) => p.id)).toEqual(['watch-1'])
  })
})

describe('the pairings and edits of several sessions', () => {
  // Each store's listing: the mock of its command, its load and the ids it then holds.
  const stores = {
    pairings: () => {
      const store = useDirWatcherStore()
      return { list: api.listDirWatchers, make: pairing, load: (id?: string) => store.loadPairings(id), ids: () => store.pairings.map((p) => p.id) }
    },
    edits: () => {
      const store = useExternalEditStore()
      return { list: api.listExternalEdits, make: edit, load: (id?: string) => store.loadActiveEdits(id), ids: () => store.activeEdits.map((e) => e.id) }
    },
  }

  it.each(['pairings', 'edits'] as const)('a listing of one session replaces only its %s and keeps the other sessions\'; a listing of all replaces the list', async (kind) => {
    const { list, make, load, ids } = stores[kind]()
    const answer = (records: unknown[]) => (list.mockResolvedValueOnce as (value: unknown) => unknown)(records)
    answer([make('w1'), make('w2', { session_id: 's2' })])
    await load()
    answer([make('w3')])
    await load('s1')
    const afterOne = ids()
    answer([make('w4')])
    await load()
    expect([afterOne, ids()]).toEqual([['w2', 'w3'], ['w4']])
  })
})

const edit = (id: string, extra: Partial<ExternalEditInfo> = {}): ExternalEditInfo => ({
  id, session_id: 's1', remote_path: `/srv/${id}.txt`, local_path: `/tmp/brinvale_ext_edits/s1/${id}/${id}.txt`,
  filename: `${id}.txt`, last_synced_at: 1700000000, status: 'watching', error: null, ...extra,
})

describe('external-edit store', () => {
  it('picks the custom command only for "custom"', () => {
    expect(externalEditorChoice({ preferredExternalEditor: 'code', customExternalEditorCommand: 'nvim' })).toBe('code')
    expect(externalEditorChoice({ preferredExternalEditor: 'custom', customExternalEditorCommand: 'my editor' })).toBe('my editor')
  })

  it('starts an edit with the editor (empty counts as none), keeps one chip per edit, and passes a refusal on', async () => {
    const store = useExternalEditStore()
    const pending = deferred<ExternalEditInfo>()
    api.startExternalEdit.mockReturnValueOnce(pending.promise).mockResolvedValueOnce(edit('ext-1', { status: 'synced' }))
    const started = store.startEdit('s1', '/srv/ext-1.txt', '')
    expect(store.isOpening).toBe('/srv/ext-1.txt')
    pending.resolve(edit('ext-1'))
    await started
    await store.startEdit('s1', '/srv/ext-1.txt', 'code')
    expect(api.startExternalEdit.mock.calls).toEqual([['s1', '/srv/ext-1.txt', null], ['s1', '/srv/ext-1.txt', 'code']])
    expect(store.activeEdits).toEqual([expect.objectContaining({ id: 'ext-1', status: 'synced' })])
    api.startExternalEdit.mockRejectedValueOnce('Failed to open file: no such program')
    await expect(store.startEdit('s1', '/x', 'code')).rejects.toBe('Failed to open file: no such program')
    expect(store.isOpening).toBeNull()
  })

  it.each([
    ['the opener found no application', "Failed to open file: gio: file:///tmp/x/notes.md: Failed to find default application for content type 'text/markdown'", true],
    ['the download failed', "Failed to open remote file '/srv/docs/notes.md': Permission denied", false],
  ])('keeps a refused start for the bar until the next start: %s', async (_name, message, editorMissing) => {
    const store = useExternalEditStore()
    api.startExternalEdit.mockRejectedValueOnce(message).mockResolvedValueOnce(edit('ext-1'))
    await expect(store.startEdit('s1', '/srv/docs/notes.md', null)).rejects.toBe(message)
    expect(store.openFailure).toEqual({ sessionId: 's1', remotePath: '/srv/docs/notes.md', filename: 'notes.md', error: message, editorMissing })
    expect(store.activeEdits).toEqual([])
    await store.startEdit('s1', '/srv/docs/notes.md', 'code')
    expect(store.openFailure).toBeNull()
  })

  it('names a refused remote file by all that follows its last slash, backslashes included', async () => {
    const store = useExternalEditStore()
    api.startExternalEdit.mockRejectedValueOnce('Failed to open file: no such program')
    await expect(store.startEdit('s1', '/srv/a\\b.txt', null)).rejects.toBeDefined()
    expect(store.openFailure?.filename).toBe('a\\b.txt')
  })

  it('overlays events on listed edits and adds unlisted ones', async () => {
    const store = useExternalEditStore()
    api.listExternalEdits.mockResolvedValue([edit('ext-1')])
    await store.init()
    await store.init()
    expect(api.onExternalEditEvent).toHaveBeenCalledTimes(1)
    api.handlers.edit!({ ...edit('ext-1'), status: 'syncing', last_synced_at: 5 })
    api.handlers.edit!(edit('ext-2', { session_id: 's2' }))
    expect(store.activeEdits.map((e) => [e.id, e.status])).toEqual([['ext-1', 'syncing'], ['ext-2', 'watching']])
  })

  it('shows a failed upload with its error, retries it, and turns red again when the retry is refused', async () => {
    const store = useExternalEditStore()
    api.listExternalEdits.mockResolvedValue([edit('ext-1')])
    await store.init()
    api.handlers.edit!({ ...edit('ext-1'), status: 'syncing' })
    api.handlers.edit!({ ...edit('ext-1'), status: 'error', error: 'Permission denied' })
    expect(store.activeEdits[0]).toMatchObject({ status: 'error', error: 'Permission denied' })
    expect(store.needsStopConfirmation(store.activeEdits[0]!)).toBe(true)

    const retry = deferred<void>()
    api.retryExternalEditUpload.mockReturnValueOnce(retry.promise)
    const retried = store.retryUpload('ext-1')
    expect(store.activeEdits[0]!.status).toBe('syncing')
    retry.reject(new Error('No space left on device'))
    await retried
    expect(store.activeEdits[0]).toMatchObject({ status: 'error', error: 'No space left on device' })
    expect(console.error).toHaveBeenCalledWith('Failed to retry external edit upload:', expect.any(Error))

    api.retryExternalEditUpload.mockResolvedValueOnce(undefined)
    await store.retryUpload('ext-1')
    expect(store.activeEdits[0]!.status).toBe('syncing')
    api.handlers.edit!({ ...edit('ext-1'), status: 'synced', error: null })
    expect(store.activeEdits[0]).toMatchObject({ status: 'synced', error: null })
    expect(store.needsStopConfirmation(store.activeEdits[0]!)).toBe(false)
  })

  it('keeps the notice of the last upload for its time; an older timer does not clear a newer notice', async () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 11, 27, 14, 5, 9))
    const store = useExternalEditStore()
    await store.init()
    api.handlers.edit!(edit('ext-1', { status: 'synced' }))
    expect(store.lastSyncNotification).toEqual({ filename: 'ext-1.txt', remotePath: '/srv/ext-1.txt', time: '14:05:09' })
    vi.advanceTimersByTime(SYNC_NOTICE_MS - 1000)
    api.handlers.edit!(edit('ext-2', { status: 'synced' }))
    vi.advanceTimersByTime(1000)
    expect(store.lastSyncNotification?.remotePath).toBe('/srv/ext-2.txt')
    vi.advanceTimersByTime(SYNC_NOTICE_MS)
    expect(store.lastSyncNotification).toBeNull()
  })

  it('removes a stopped edit; a refused stop keeps it', async () => {
    const store = useExternalEditStore()
    api.listExternalEdits.mockResolvedValue([edit('ext-1'), edit('ext-2')])
    await store.loadActiveEdits('s1')
    expect(api.listExternalEdits).toHaveBeenCalledWith('s1')
    api.stopExternalEdit.mockRejectedValueOnce('busy')
    await store.stopEdit('ext-1')
    expect(store.activeEdits).toHaveLength(2)
    api.stopExternalEdit.mockResolvedValueOnce(undefined)
    await store.stopEdit('ext-1')
    expect(store.activeEdits.map((e) => e.id)).toEqual(['ext-2'])
  })
})

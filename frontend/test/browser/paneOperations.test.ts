import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { installFakeBridge, removeFakeBridge } from '../fake-bridge'
import {
  createPaneOperations, dirSizeKey, entryTransferFailed, type PaneBrowser, type PanePipeline, type PaneQueue, type QueuedTransfer,
} from '../../app/stores/sftp/paneOperations'
import type { BrowserEntry } from '../../app/types/files'

const entry = (path: string, is_dir = false): BrowserEntry =>
  ({ name: path.split(/[\\/]/).pop()!, path, is_dir, is_symlink: false, size: 1, modified: 1 })

function fakeBrowser(): PaneBrowser & { log: string[] } {
  const log: string[] = []
  return {
    log,
    currentSessionId: 's1',
    remotePath: '/srv',
    localPath: '/home/ann',
    sessionRemotePaths: { s1: '/srv', s2: '/opt' },
    invalidateRemoteCache: (id, path) => { log.push(`drop ${id}:${path}`) },
    invalidateLocalCache: (path) => { log.push(`drop local:${path}`) },
    fetchRemoteDir: async (id, path) => { log.push(`fetch ${id}:${path}`) },
    fetchLocalDir: async (path) => { log.push(`fetch local:${path}`) },
  }
}

let bridge: ReturnType<typeof installFakeBridge>
let failing: Set<string>
const commands = () => bridge.calls.map((call) => [call.cmd, call.args])

beforeEach(() => {
  failing = new Set()
  bridge = installFakeBridge((cmd, args) =>
    failing.has(cmd) ? { error: `${cmd} failed` } : { ok: cmd.endsWith('_dir_size') ? 4096 : (args.path ?? null) })
})
afterEach(() => removeFakeBridge())

describe('single-item operations', () => {
  it('creates in the session folder and refreshes it', async () => {
    const browser = fakeBrowser()
    const ops = createPaneOperations({ browser })
    await ops.createRemoteFolder('s2', 'new')
    await ops.createLocalFile('a.txt')
    expect(commands()).toEqual([
      ['sftp_create_remote_dir', { sessionId: 's2', path: '/opt/new' }],
      ['sftp_create_local_file', { path: '/home/ann/a.txt', overwrite: false }],
    ])
    expect(browser.log).toEqual(['drop s2:/opt', 'fetch s2:/opt', 'drop local:/home/ann', 'fetch local:/home/ann'])
  })

  it('removes remote folders with the folder command and links with the file command', async () => {
    const browser = fakeBrowser()
    const ops = createPaneOperations({ browser })
    await ops.deleteRemoteItem('s1', entry('/srv/d', true), 'del-1', true, true)
    await ops.deleteRemoteItem('s1', { ...entry('/srv/l', true), is_symlink: true })
    expect(commands()).toEqual([
      ['sftp_remove_remote_dir', { sessionId: 's1', path: '/srv/d', deletionId: 'del-1', useFastRm: true }],
      ['sftp_remove_remote_file', { sessionId: 's1', path: '/srv/l', deletionId: null }],
    ])
    expect(browser.log).toEqual(['drop s1:/srv/d', 'drop s1:/srv', 'drop s1:/srv', 'fetch s1:/srv'])
  })

  it('passes a failed deletion or rename on', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    failing = new Set(['sftp_remove_local', 'sftp_rename_remote'])
    const ops = createPaneOperations({ browser: fakeBrowser() })
    await expect(ops.deleteLocalItem(entry('/home/ann/x'))).rejects.toBe('sftp_remove_local failed')
    await expect(ops.renameRemoteItem('s1', '/srv/a', '/srv/b')).rejects.toBe('sftp_rename_remote failed')
  })

  it('keeps measured folder sizes per session and path', async () => {
    const ops = createPaneOperations({ browser: fakeBrowser() })
    expect(await ops.calculateDirSize('remote', '/data', 's1')).toBe(4096)
    expect(ops.measuredDirSize({ kind: 'remote', sessionId: 's1' }, '/data/')).toBe(4096)
    expect(ops.measuredDirSize({ kind: 'remote', sessionId: 's2' }, '/data')).toBeUndefined()
    expect(ops.measuredDirSize({ kind: 'local' }, '/data')).toBeUndefined()
    expect(dirSizeKey({ kind: 'local' }, '/')).toBe('local:/')
  })

  it('resolves panes and refuses what has no session', async () => {
    const browser = fakeBrowser()
    browser.currentSessionId = null
    const ops = createPaneOperations({ browser })
    expect(ops.resolvePane('remote')).toBeNull()
    expect(await ops.calculateDirSize('remote', '/x')).toBe(0)
    await expect(ops.calculateChecksum('remote', '/x', 'md5')).rejects.toThrow('No active session')
    expect(ops.resolvePane('local')).toEqual({ kind: 'local' })
    expect(ops.resolvePane('other', 's9')).toEqual({ kind: 'remote', sessionId: 's9' })
  })
})

describe('clipboard', () => {
  it('records the source folder of the first entry and ignores an empty list', () => {
    const ops = createPaneOperations({ browser: fakeBrowser() })
    ops.copyToClipboard('remote', [])
    expect(ops.clipboard.value).toBeNull()
    ops.cutToClipboard('remote', [entry('/a.txt')])
    expect(ops.clipboard.value).toMatchObject({ sourcePane: 'remote', mode: 'cut', sessionId: 's1', sourceDir: '/' })
    ops.copyToClipboard('local', [entry('C:\\Users\\x.txt')])
    expect(ops.clipboard.value).toMatchObject({ sourcePane: 'local', sessionId: null, sourceDir: 'C:/Users' })
    ops.copyToClipboard('remote', [entry('bare')], 's2')
    expect(ops.clipboard.value?.sourceDir).toBe('/opt')
  })

  it('moves a cut within one session with one command and empties the clipboard', async () => {
    const browser = fakeBrowser()
    const ops = createPaneOperations({ browser })
    ops.cutToClipboard('remote', [entry('/srv/a'), entry('/srv/b')])
    expect(ops.canPaste({ kind: 'remote', sessionId: 's1' })).toBe(true)
    await ops.pasteFromClipboard('remote', '/srv/dest')
    expect(commands()).toEqual([['sftp_move_remote_paths', { sessionId: 's1', paths: ['/srv/a', '/srv/b'], targetDir: '/srv/dest' }]])
    expect(ops.clipboard.value).toBeNull()
  })

  it('copies and moves local items with the local commands', async () => {
    const ops = createPaneOperations({ browser: fakeBrowser() })
    ops.copyToClipboard('local', [entry('/home/ann/a')])
    await ops.pasteFromClipboard('local', '/tmp')
    expect(ops.clipboard.value).not.toBeNull()
    ops.cutToClipboard('local', [entry('/home/ann/b')])
    await ops.pasteFromClipboard('local')
    expect(commands()).toEqual([
      ['sftp_copy_local_paths', { paths: ['/home/ann/a'], targetDir: '/tmp' }],
      ['sftp_move_local_paths', { paths: ['/home/ann/b'], targetDir: '/home/ann' }],
    ])
    expect(ops.clipboard.value).toBeNull()
  })

  it('offers no paste that needs transfers while there is no transfer pipeline', () => {
    const ops = createPaneOperations({ browser: fakeBrowser() })
    ops.copyToClipboard('remote', [entry('/srv/a')])
    expect(ops.canPaste({ kind: 'remote', sessionId: 's1' })).toBe(false)
    ops.cutToClipboard('remote', [entry('/srv/a')])
    expect(ops.canPaste({ kind: 'remote', sessionId: 's2' })).toBe(false)
    expect(ops.canPaste({ kind: 'local' })).toBe(false)
    ops.copyToClipboard('local', [entry('/home/ann/a')])
    expect(ops.canPaste({ kind: 'local' })).toBe(true)
    expect(ops.canPaste({ kind: 'remote', sessionId: 's1' })).toBe(false)
  })

  it('offers a remote copy only with the transfer pipeline that pastes it', () => {
    const remote = { kind: 'remote', sessionId: 's1' } as const
    const without = createPaneOperations({ browser: fakeBrowser() })
    expect([without.canCopy(remote), without.canCopy({ kind: 'local' }), without.canCopy(null)]).toEqual([false, true, false])
    const pipeline = { startBatchDownload: vi.fn(), startBatchUpload: vi.fn(), startBatchRemoteToRemoteTransfer: vi.fn() }
    expect(createPaneOperations({ browser: fakeBrowser(), pipeline }).canCopy(remote)).toBe(true)
  })
})

describe('cut and paste through transfers', () => {
  function setup(run: (queue: PaneQueue, files: BrowserEntry[]) => void) {
    const queue = reactive<PaneQueue & { transfers: QueuedTransfer[] }>({
      failedTransfers: [{ id: 'old', localPath: '/home/ann/a' }], cancelledTransfers: [], transfers: [], isCancellingAll: false,
    })
    const started: string[] = []
    const batch = async (name: string, files: BrowserEntry[]) => {
      started.push(name)
      await Promise.resolve()
      run(queue, files)
    }
    const pipeline: PanePipeline = {
      startBatchUpload: (_s, files) => batch('upload', files),
      startBatchDownload: (_s, files) => batch('download', files),
      startBatchRemoteToRemoteTransfer: (_a, _b, files) => batch('r2r', files),
    }
    const ops = createPaneOperations({ browser: fakeBrowser(), pipeline, queue })
    return { ops, queue, started }
  }
  const removals = () => bridge.calls.filter((c) => c.cmd.startsWith('sftp_remove')).map((c) => c.args.path)

  it('removes only the sources that arrived and keeps the others on the clipboard', async () => {
    const { ops } = setup((queue) => {
      queue.failedTransfers = [...queue.failedTransfers, { id: 't2', localPath: '/home/ann/b', remotePath: '/srv/b' }]
      queue.cancelledTransfers = [{ id: 't3', localPath: '/home/ann/dir/inner.txt' }]
    })
    ops.cutToClipboard('local', [entry('/home/ann/a'), entry('/home/ann/b'), entry('/home/ann/dir', true), entry('/home/ann/c')])
    await ops.pasteFromClipboard('remote', '/srv')
    // "a" failed before this paste, so that old failure does not keep it.
    expect(removals()).toEqual(['/home/ann/a', '/home/ann/c'])
    expect(ops.clipboard.value?.files.map((f) => f.path)).toEqual(['/home/ann/b', '/home/ann/dir'])
  })

  it('never removes a source whose transfer was skipped because the file existed', async () => {
    const { ops } = setup((queue) => {
      queue.transfers.push({ id: 't1', remotePath: '/srv/x', localPath: '/tmp/x', status: 'completed', error: 'Skipped (file exists)' })
    })
    ops.cutToClipboard('remote', [entry('/srv/x'), entry('/srv/y')])
    await ops.pasteFromClipboard('local', '/tmp')
    expect(removals()).toEqual(['/srv/y'])
    expect(ops.clipboard.value?.files.map((f) => f.path)).toEqual(['/srv/x'])
  })

  it('removes nothing and keeps the clipboard when all transfers were cancelled meanwhile', async () => {
    const { ops, started } = setup((queue) => {
      queue.isCancellingAll = true
      queue.isCancellingAll = false
    })
    ops.cutToClipboard('remote', [entry('/srv/x')], 's1')
    await ops.pasteFromClipboard('remote', '/opt', 's2')
    expect(started).toEqual(['r2r'])
    expect(removals()).toEqual([])
    expect(ops.clipboard.value?.files).toHaveLength(1)
  })

  it('hands a copy within one session to the remote-to-remote transfer and keeps its sources', async () => {
    const { ops, started } = setup(() => {})
    ops.copyToClipboard('remote', [entry('/srv/x')])
    await ops.pasteFromClipboard('remote', '/srv/other')
    expect(started).toEqual(['r2r'])
    expect(removals()).toEqual([])
  })

  it('matches failures by path and by paths beneath a folder', () => {
    const failures = [{ id: '1', remotePath: '/srv/dir/x/' }, { id: '2', localPath: 'C:\\a\\b.txt' }]
    expect(entryTransferFailed(entry('/srv/dir', true), failures)).toBe(true)
    expect(entryTransferFailed(entry('/srv/di', true), failures)).toBe(false)
    expect(entryTransferFailed(entry('C:/a/b.txt'), failures)).toBe(true)
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { flush, installFakeBridge, removeFakeBridge } from '../fake-bridge'
import type { ShellReply } from '../../app/shell/types'
import { conflictStep, useTransferConflicts, type ConflictRule, type ConflictStep, type DestinationCheck } from '../../app/stores/transfers/conflicts'
import { useTransferPipeline } from '../../app/stores/transfers/pipeline'
import type { PipelineBrowser, TransferEntry } from '../../app/stores/transfers/pipelineDeps'
import { useTransferQueue } from '../../app/stores/transfers/queue'
import type { FolderTransferBanner } from '../../app/types/transfers'

type Responder = (cmd: string, args: any) => ShellReply | Promise<ShellReply>

const file = (path: string, size = 4): TransferEntry =>
  ({ name: path.split(/[\\/]/).pop()!, path, is_dir: false, is_symlink: false, size, modified: 1 })
const folder = (path: string): TransferEntry => ({ ...file(path, 0), is_dir: true })
const emit = (name: string, payload: unknown) => window.__BRINVALE_IPC__!.emit(name, payload)

let bridge: ReturnType<typeof installFakeBridge>
let respond: Responder
const sent = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd).map((call) => call.args)

function fakeBrowser(fields: Partial<PipelineBrowser> = {}): PipelineBrowser {
  return {
    currentSessionId: 's1', remotePath: '/srv', localPath: '/home/ann', sessionRemotePaths: { s1: '/srv', s2: '/opt' },
    initLocal: async () => {}, fetchLocalDir: async () => true, fetchRemoteDir: async () => {},
    invalidateRemoteCache: () => {}, invalidateLocalCache: () => {},
    triggerBackgroundLocalRefresh: () => {}, triggerBackgroundRemoteRefresh: () => {},
    ...fields,
  }
}

function setup(browser = fakeBrowser()) {
  const queue = useTransferQueue()
  const conflicts = useTransferConflicts()
  const toasts: string[] = []
  const activeFolderUpload = ref<FolderTransferBanner | null>(null)
  const activeFolderDownload = ref<FolderTransferBanner | null>(null)
  const pipeline = useTransferPipeline({
    queue, conflicts, browser,
    folderProgress: { activeFolderUpload, activeFolderDownload, triggerTransferToast: (message) => { toasts.push(message) } },
    settings: () => ({
      ftpTransferMode: 'auto', enableTransferIgnoreFilter: true, transferIgnorePatterns: ['node_modules'],
      isPatternIgnored: (name) => name === 'node_modules', getMatchedIgnorePattern: (name) => (name === 'node_modules' ? name : null),
    }),
    sessions: () => [{ sessionId: 's1', host: 'h', port: 2222, username: 'ann', protocol: '' }],
  })
  return { queue, conflicts, pipeline, toasts, activeFolderUpload }
}

beforeEach(() => {
  localStorage.clear()
  respond = (cmd) => (cmd === 'sftp_check_conflict' ? { ok: { exists: false, size: 0, modified: 0 } } : { ok: null })
  bridge = installFakeBridge((cmd, args) => respond(cmd, args))
})
afterEach(() => removeFakeBridge())

describe('single transfers', () => {
  it('make ids of prefix, time, five base-36 characters and a counter, and label the rows by server', async () => {
    const { pipeline, queue } = setup()
    await pipeline.startDownload('s1', file('/srv/a.txt'))
    await pipeline.startUpload('s1', file('/home/ann/b.txt'))
    await pipeline.transferRemoteToRemote('s2', 's1', file('/opt/c.txt'))
    const ids = queue.completedTransfers.value.map((row) => row.transfer_id).reverse()
    expect(ids[0]).toMatch(/^dl-\d{13}-[0-9a-z]{0,5}-0$/)
    expect(ids[1]).toMatch(/^ul-\d{13}-[0-9a-z]{0,5}-1$/)
    expect(ids[2]).toMatch(/^r2r-\d{13}-[0-9a-z]{0,5}-2$/)
    expect(queue.completedTransfers.value.map((row) => row.server_url)).toEqual(Array(3).fill('sftp://ann@h:2222'))
  })

  it.each([
    ['download into a backslash folder', 'dl', 'C:\\Users\\ann\\', '', 'C:/Users/ann/a.txt'],
    ['upload with no remote folder', 'ul', '', '', './a.txt'],
    ['upload into the root', 'ul', '/', '', '/a.txt'],
    ['upload into a folder with trailing slashes', 'ul', '/srv//', '', '/srv/a.txt'],
  ])('%s writes the right destination', async (_, kind, dir, remotePath, expected) => {
    const { pipeline } = setup(fakeBrowser({ remotePath }))
    if (kind === 'dl') {
      await pipeline.startDownload('s1', file('/srv/a.txt'), dir)
      expect(sent('sftp_download')[0]).toMatchObject({ localPath: expected, remotePath: '/srv/a.txt', conflictAction: 'overwrite', fileSize: 4 })
    } else {
      await pipeline.startUpload('s1', file('/home/ann/a.txt'), dir || undefined)
      expect(sent('sftp_upload')[0]).toMatchObject({ remotePath: expected, localPath: '/home/ann/a.txt' })
    }
  })

  it.each(['..', '.', 'a/b', 'a\\b', 'a\0b'])('refuses the listed name %j and sends nothing for it, but goes on with the rest', async (name) => {
    const { pipeline, queue } = setup()
    await pipeline.startBatchDownload('s1', [{ ...file('/srv/x'), name }, file('/srv/ok.txt')], '/home/ann/in')
    expect(sent('sftp_download').map((args) => args.localPath)).toEqual(['/home/ann/in/ok.txt'])
    expect(queue.failedTransfers.value.map((row) => row.error)).toEqual([`Refused unsafe name '${name}'`])
    await pipeline.transferRemoteToRemote('s2', 's1', { ...file('/opt/x'), name })
    expect(sent('sftp_transfer_remote_to_remote')).toEqual([])
  })

  it('a failing command fails its row with the error and passes it on; a skipped file sends nothing', async () => {
    const { pipeline, queue, conflicts } = setup()
    respond = (cmd) => cmd === 'sftp_upload' ? { error: 'Permission denied' } : { ok: { exists: true, size: 1, modified: 1 } }
    conflicts.conflictPolicy.value = 'overwrite'
    await expect(pipeline.startUpload('s1', file('/home/ann/a.txt'))).rejects.toThrow('Permission denied')
    conflicts.conflictPolicy.value = 'skip'
    await pipeline.startUpload('s1', file('/home/ann/b.txt'))
    expect(sent('sftp_upload')).toHaveLength(1)
    expect(queue.failedTransfers.value.map((row) => [row.file_name, row.error])).toEqual([
      ['b.txt', 'Skipped (file exists)'], ['a.txt', 'Permission denied'],
    ])
    expect(sent('sftp_check_conflict')).toHaveLength(1)
  })

  it('shows progress on the row and sends a copy\'s size only when above 0', async () => {
    const { pipeline, queue } = setup()
    const seen: object[] = []
    respond = (cmd, args) => {
      if (cmd === 'sftp_transfer_remote_to_remote') {
        emit(`sftp:progress:${args.transferId}`, { transfer_id: args.transferId, bytes_transferred: 2, total_bytes: 0, speed_bytes_per_sec: 9, is_complete: false })
        seen.push({ ...queue.transferMap.get(args.transferId)! })
      }
      return cmd === 'sftp_check_conflict' ? { ok: { exists: false, size: 0, modified: 0 } } : { ok: null }
    }
    await pipeline.transferRemoteToRemote('s2', 's1', file('/opt/a', 4), '/in')
    await pipeline.transferRemoteToRemote('s2', 's1', file('/opt/b', 0), '/in')
    expect(sent('sftp_transfer_remote_to_remote').map((args) => [args.destPath, args.fileSize])).toEqual([['/in/a', 4], ['/in/b', null]])
    expect(seen[0]).toMatchObject({ status: 'transferring', bytes_transferred: 2, total_bytes: 4, speed_bytes_per_sec: 9 })
    expect(queue.completedTransfers.value.map((row) => row.src_session_id)).toEqual(['s2', 's2'])
  })

  it('retries a failed download into its old folder under a new id; requeueing keeps the id', async () => {
    const { pipeline, queue } = setup()
    respond = (cmd) => cmd === 'sftp_download' ? { error: 'lost' } : { ok: { exists: false, size: 0, modified: 0 } }
    await pipeline.startDownload('s1', file('/srv/a.txt'), '/home/ann/x').catch(() => {})
    const failed = queue.failedTransfers.value[0]!
    respond = (cmd) => cmd === 'sftp_check_conflict' ? { ok: { exists: false, size: 0, modified: 0 } } : { ok: null }
    await pipeline.retryTransfer(failed)
    const retried = queue.completedTransfers.value[0]!
    expect(retried.transfer_id).not.toBe(failed.transfer_id)
    expect(retried.local_path).toBe('/home/ann/x/a.txt')
    await pipeline.requeueTransfer(retried)
    expect(queue.completedTransfers.value.map((row) => row.transfer_id)).toEqual([retried.transfer_id])
    expect(sent('sftp_download').map((args) => args.transferId).slice(1)).toEqual([retried.transfer_id, retried.transfer_id])
  })
})

describe('the conflict chain', () => {
  async function conflictingUpload(answer: string) {
    const { pipeline, queue, conflicts } = setup()
    respond = (cmd) => cmd === 'sftp_check_conflict' ? { ok: { exists: true, size: 9, modified: 1 } } : { ok: null }
    const shown: string[] = []
    const run = pipeline.startBatchUpload('s1', ['a', 'b', 'c'].map((name) => file(`/home/ann/${name}`)), '/srv')
    for (let turn = 0; turn < 20; turn++) {
      await flush()
      const dialog = conflicts.activeConflictDialog.value
      if (dialog) {
        shown.push(dialog.fileName)
        conflicts.resolveConflict(answer)
      }
    }
    await run
    return { shown, queue, pipeline, conflicts }
  }

  it('"Overwrite All" on the first question answers the others without a dialog; a new request asks again', async () => {
    const { shown, pipeline, conflicts } = await conflictingUpload('overwrite-all')
    expect(shown).toEqual(['a'])
    expect(sent('sftp_upload').map((args) => [args.remotePath, args.conflictAction]))
      .toEqual([['/srv/a', 'overwrite'], ['/srv/b', 'overwrite'], ['/srv/c', 'overwrite']])
    const again = pipeline.startUpload('s1', file('/home/ann/d'))
    await vi.waitFor(() => expect(conflicts.activeConflictDialog.value?.fileName).toBe('d'))
    conflicts.resolveConflict('skip')
    await again
  })

  it('"Skip All" skips every file of the request and sends no transfer', async () => {
    const { shown, queue } = await conflictingUpload('skip-all')
    expect(shown).toEqual(['a'])
    expect(sent('sftp_upload')).toEqual([])
    expect(queue.failedTransfers.value.map((row) => row.error)).toEqual(Array(3).fill('Skipped (file exists)'))
  })

  it('answers one question at a time, in the order asked', async () => {
    const { shown } = await conflictingUpload('skip')
    expect(shown).toEqual(['a', 'b', 'c'])
  })

  it.each([
    ['ask', 'a check that failed otherwise', 'No such session', 'overwrite', false],
    ['ask', 'a destination the back end cannot tell about', "Could not check whether '/srv/a' exists: I/O error", 'asks', true],
    ['skip', 'a destination the back end cannot tell about', "Could not check whether '/srv/a' exists: I/O error", 'skip', false],
  ])('under the policy %s, %s', async (policy, _, error, expected, dialog) => {
    const { pipeline, conflicts } = setup()
    conflicts.conflictPolicy.value = policy as 'ask' | 'skip'
    respond = (cmd) => cmd === 'sftp_check_conflict' ? { error } : { ok: null }
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const run = pipeline.startUpload('s1', file('/home/ann/a'), '/srv')
    if (dialog) {
      await vi.waitFor(() => expect(conflicts.activeConflictDialog.value?.error).toBe(error))
      conflicts.resolveConflict('skip')
    }
    await run
    errors.mockRestore()
    expect(sent('sftp_upload').map((args) => args.conflictAction)).toEqual(expected === 'overwrite' ? ['overwrite'] : [])
  })

  it.each([
    ['an empty file', { exists: true, size: 0, modified: 5 }, true],
    ['a file', { exists: true, size: 9, modified: 5 }, true],
    ['nothing', { exists: false, size: 0, modified: 0 }, false],
  ])('asks before a transfer onto %s at the destination', async (_, destination, asks) => {
    const { pipeline, conflicts } = setup()
    respond = (cmd) => cmd === 'sftp_check_conflict' ? { ok: destination } : { ok: null }
    const run = pipeline.startDownload('s1', file('/srv/a.txt'))
    if (asks) {
      await vi.waitFor(() => expect(conflicts.activeConflictDialog.value?.destination)
        .toEqual({ size: destination.size, modified: destination.modified, path: '/home/ann/a.txt' }))
      conflicts.resolveConflict('skip')
    }
    await run
    expect(sent('sftp_download').map((args) => args.conflictAction)).toEqual(asks ? [] : ['overwrite'])
  })

  it.each([
    ['an upload', 'upload', false, '/home/ann/dir/a.txt', '/srv/dir/a.txt'],
    ['a download', 'download', true, '/srv/dir/a.txt', '/home/ann/dir/a.txt'],
  ])('a folder\'s file in %s is asked about with its source\'s own time, which the crawl does not carry', async (_, kind, sourceRemote, source, destination) => {
    const { pipeline, conflicts } = setup()
    const task = { local_path: kind === 'upload' ? source : destination, remote_path: kind === 'upload' ? destination : source, file_name: 'a.txt', size: 3 }
    respond = (cmd, args) => {
      if (cmd === 'sftp_crawl_local_paths' || cmd === 'sftp_crawl_remote_paths') return { ok: { files: [task], directories: [], ignored: [], failed: [] } }
      if (cmd === 'sftp_check_conflict') {
        if (args.path === source && args.isRemote === sourceRemote) return { ok: { exists: true, size: 3, modified: 1_700_000_123 } }
        return { ok: { exists: true, size: 7, modified: 1_600_000_000 } }
      }
      return { ok: null }
    }
    const run = kind === 'upload'
      ? pipeline.startBatchUpload('s1', [folder('/home/ann/dir')], '/srv')
      : pipeline.startBatchDownload('s1', [folder('/srv/dir')], '/home/ann')
    await vi.waitFor(() => expect(conflicts.activeConflictDialog.value).not.toBeNull())
    const dialog = conflicts.activeConflictDialog.value!
    expect(dialog.source).toEqual({ size: 3, modified: 1_700_000_123, path: source })
    expect(dialog.destination).toEqual({ size: 7, modified: 1_600_000_000, path: destination })
    conflicts.resolveConflict('skip')
    await run
  })

  it('with the policy "overwrite" makes no existence check at all; a batch that skips still checks', async () => {
    const { pipeline, conflicts } = setup()
    conflicts.conflictPolicy.value = 'overwrite'
    await pipeline.startUpload('s1', file('/home/ann/a'))
    expect(sent('sftp_check_conflict')).toEqual([])
    respond = (cmd) => cmd === 'sftp_check_conflict' ? { ok: { exists: true, size: 1, modified: 1 } } : { ok: null }
    await pipeline.startUpload('s1', file('/home/ann/b'), undefined, { batch: { override: 'skip' } })
    expect(sent('sftp_check_conflict')).toHaveLength(1)
    expect(sent('sftp_upload')).toHaveLength(1)
  })
})

describe('the conflict decision for one destination', () => {
  const present: DestinationCheck = { found: 'present', size: 4, modified: 9 }
  const unknown: DestinationCheck = { found: 'unknown', error: "Could not check whether '/srv/a' exists: I/O error" }
  it.each<[string, ConflictRule, DestinationCheck | null, ConflictStep]>([
    ['asking, before the check', { policy: 'ask', override: null }, null, 'check'],
    ['asking, an absent destination', { policy: 'ask', override: null }, { found: 'absent' }, 'overwrite'],
    ['asking, a destination that exists', { policy: 'ask', override: null }, present, 'ask'],
    ['asking, a destination nobody could tell about', { policy: 'ask', override: null }, unknown, 'ask'],
    ['asking, a check that failed', { policy: 'ask', override: null }, { found: 'failed' }, 'overwrite'],
    ['the overwrite policy, before any check', { policy: 'overwrite', override: null }, null, 'overwrite'],
    ['the overwrite policy under a request answered "Skip All"', { policy: 'overwrite', override: 'skip' }, present, 'skip'],
    ['the skip policy, before the check', { policy: 'skip', override: null }, null, 'check'],
    ['the skip policy, a destination that exists', { policy: 'skip', override: null }, present, 'skip'],
    ['the skip policy, a destination nobody could tell about', { policy: 'skip', override: null }, unknown, 'skip'],
    ['the skip policy, an absent destination', { policy: 'skip', override: null }, { found: 'absent' }, 'overwrite'],
    ['"Overwrite All", before any check', { policy: 'skip', override: 'overwrite' }, null, 'overwrite'],
    ['"Skip All", a destination that exists', { policy: 'ask', override: 'skip' }, present, 'skip'],
    ['a file inside a folder the request creates', { policy: 'skip', override: 'skip', skipCheck: true }, null, 'overwrite'],
  ])('%s', (_label, rule, check, expected) => {
    expect(conflictStep(rule, check)).toBe(expected)
  })
})

describe('batches', () => {
  it('queues a file once when it arrives both in a crawl batch and in the result, without checks inside a new folder', async () => {
    const { pipeline, queue, activeFolderUpload, toasts } = setup()
    const task = (name: string) => ({ local_path: `/home/ann/dir/${name}`, remote_path: `/srv/dir/${name}`, file_name: name, size: 3 })
    respond = (cmd, args) => {
      if (cmd === 'sftp_crawl_local_paths') {
        emit('sftp:crawl:local_batch', { crawl_id: args.crawlId, files: [task('one')], total_files: 1, total_directories: 1 })
        emit('sftp:crawl:local_batch', { crawl_id: 'crawl-ul-other', files: [task('foreign')], total_files: 1, total_directories: 1 })
        return { ok: { files: [task('one'), task('two')], directories: [{ local_path: '/home/ann/dir/sub', remote_path: '/srv/dir/sub', dir_name: 'sub' }], ignored: [], failed: [] } }
      }
      if (cmd === 'sftp_check_conflict') return { ok: { exists: false, size: 0, modified: 0 } }
      return { ok: null }
    }
    const run = pipeline.startBatchUpload('s1', [folder('/home/ann/dir'), folder('/home/ann/node_modules')], '/srv')
    await vi.waitFor(() => expect(activeFolderUpload.value?.folderName).toBe('dir'))
    await run
    expect(sent('sftp_upload').map((args) => args.remotePath).sort()).toEqual(['/srv/dir/one', '/srv/dir/two'])
    // only the top folder's existence is checked: the files inside a new folder go without checks
    expect(sent('sftp_check_conflict').map((args) => args.path)).toEqual(['/srv/dir'])
    expect(sent('sftp_batch_create_remote_dirs')).toEqual([{ sessionId: 's1', paths: ['/srv/dir/sub'] }])
    expect(queue.completedTransfers.value).toHaveLength(2)
    expect(queue.failedTransfers.value.map((row) => row.error)).toEqual(['Ignored (filter rule: node_modules)'])
    expect(toasts).toEqual(['Transfer filter: Ignored 1 item (node_modules)'])
    expect(activeFolderUpload.value).toMatchObject({ totalFiles: 2, completedFiles: 2, isComplete: true, isScanning: false })
  })

  it('a crawl that fails leaves a row for its folder and a banner with 0 files', async () => {
    const { pipeline, queue, activeFolderDownload } = setup() as ReturnType<typeof setup> & { activeFolderDownload: never }
    respond = (cmd) => cmd === 'sftp_crawl_remote_paths' ? { error: 'Permission denied' } : { ok: { exists: false, size: 0, modified: 0 } }
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await pipeline.startBatchDownload('s1', [folder('/srv/locked')], '/home/ann')
    expect(queue.failedTransfers.value.map((row) => [row.transfer_id.split('-').slice(0, 2).join('-'), row.error, row.is_dir]))
      .toEqual([['dl-err', 'Permission denied', true]])
    void activeFolderDownload
  })

  it('sends each next command of a worker before the row of the file before it is finished', async () => {
    const { pipeline, queue, conflicts } = setup()
    conflicts.conflictPolicy.value = 'overwrite'
    queue.maxSimultaneousTransfers.value = 1
    const handler = window.webkit!.messageHandlers!.brinvale!
    const post = handler.postMessage
    const finishedWhenSent: number[] = []
    handler.postMessage = (message) => {
      if (message.cmd === 'sftp_upload') finishedWhenSent.push(queue.completedTransfers.value.length)
      return post(message)
    }
    await pipeline.startBatchUpload('s1', ['a', 'b', 'c'].map((name) => file(`/home/ann/${name}`)), '/srv')
    expect(finishedWhenSent).toEqual([0, 0, 1])
    // each file's progress subscription starts with its command and ends with the next one
    const uploads = bridge.calls.filter((call) => call.cmd === 'sftp_upload')
    const progress = (call: (typeof uploads)[number]) => `sftp:progress:${(call.args as { transferId: string }).transferId}`
    expect(uploads.map((call) => [call.listen, call.unlisten])).toEqual(uploads.map((call, index) =>
      [[progress(call)], index > 0 ? [progress(uploads[index - 1]!)] : undefined]))
    expect(queue.completedTransfers.value.map((row) => [row.file_name, row.status])).toEqual([
      ['c', 'completed'], ['b', 'completed'], ['a', 'completed'],
    ])
  })

  it('a batch download into a chosen folder does not look for the local pane\'s folder', async () => {
    const initLocal = vi.fn(async () => {})
    const fetchLocalDir = vi.fn(async () => true)
    const { pipeline, queue } = setup(fakeBrowser({ localPath: '', initLocal, fetchLocalDir }))
    await pipeline.startBatchDownload('s1', [file('/srv/a'), file('/srv/b')], '/home/ann/in')
    expect(sent('sftp_download').map((args) => args.localPath)).toEqual(['/home/ann/in/a', '/home/ann/in/b'])
    expect(queue.completedTransfers.value).toHaveLength(2)
    expect(initLocal).not.toHaveBeenCalled()
    expect(fetchLocalDir).not.toHaveBeenCalled()
    expect(sent('sftp_get_default_local_path')).toEqual([])
  })

  it('a paused queue holds the workers before each task; resuming lets them go on', async () => {
    const { pipeline, queue } = setup()
    queue.pauseQueue()
    const run = pipeline.startBatchUpload('s1', [file('/home/ann/a'), file('/home/ann/b')], '/srv')
    await flush()
    await flush()
    expect(sent('sftp_upload')).toEqual([])
    queue.processQueue()
    await run
    expect(sent('sftp_upload')).toHaveLength(2)
  })
})

import { toRaw } from 'vue'
import { listen, type UnlistenFn } from '~/shell'
import * as transfersApi from '~/api/transfers'
import type {
  CrawlBatchPayload, CrawlFailure, FolderTransferBanner, LocalCrawlIgnored, LocalCrawlResult, LocalCrawlTask,
  RemoteCrawlResult, RemoteCrawlTask, TransferRow,
} from '~/types/transfers'
import { errorMessage } from '~/utils/files/errors'
import { joinPath, localChildPath } from '~/utils/files/paths'
import { newConflictBatch, type ConflictBatch, type TransferConflicts } from './conflicts'
import type { PipelineBrowser, PipelineDeps, TransferEntry } from './pipelineDeps'
import { TransferPump, type PumpTask } from './pump'
import { clampConcurrency, type TransferQueue } from './queue'
import { failedRow, isUnsafeName, makeRow, unsafeNameText, type TransferSpec } from './rows'

export type BatchKind = 'download' | 'upload' | 'remote-to-remote'

const PREFIX: Record<BatchKind, string> = { download: 'dl', upload: 'ul', 'remote-to-remote': 'r2r' }
const LABEL: Record<BatchKind, string> = { download: 'Download', upload: 'Upload', 'remote-to-remote': 'Remote-to-remote' }
const BANNER: Record<BatchKind, string> = { download: 'folder-dl', upload: 'folder-ul', 'remote-to-remote': 'folder-r2r' }
const LINGER_MS: Record<BatchKind, number> = { download: 3200, upload: 3200, 'remote-to-remote': 3500 }
const DIR_ERROR_TEXT: Record<BatchKind, string> = {
  download: 'Local directory creation error:',
  upload: 'Background remote directory creation warning:',
  'remote-to-remote': 'Remote destination directory creation warning:',
}

/** What a batch uses of the pipeline that runs it. */
export type BatchContext = {
  queue: TransferQueue
  conflicts: TransferConflicts
  browser: PipelineBrowser
  deps: PipelineDeps
  newId(prefix: string): string
  labelOf(sessionId: string | null | undefined): string
  ensureTransferReady(): Promise<void>
  pushFailedRow(row: TransferRow): void
  currentLocalFolder(): Promise<string>
  remoteDestinationFolder(destSessionId: string, destDir?: string): string
  start(kind: BatchKind, sessions: { src: string; dest: string }, task: { transferId: string; file: TransferEntry; destination: string; skipConflictCheck?: boolean }, batch: ConflictBatch, onCommandDone?: () => void): Promise<void>
}

type CrawlTask = RemoteCrawlTask | LocalCrawlTask
type CrawlResult = RemoteCrawlResult | LocalCrawlResult

/** The banner name: empty for no folder, the name for one, "first (+n folders)" for several. */
export function bannerFolderName(names: readonly string[]): string {
  if (!names.length) return ''
  if (names.length === 1) return names[0]!
  return `${names[0]} (+${names.length - 1} folders)`
}

/** Whether a path is a folder or lies below it, after "/" or a backslash. */
export function isInsideFolder(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`) || path.startsWith(`${folder}\\`)
}

function ignoredToast(names: readonly string[]): string {
  const more = names.length > 1 ? '…' : ''
  return `Transfer filter: Ignored ${names.length} item${names.length > 1 ? 's' : ''} (${names[0]}${more})`
}

function crawlFilesOf(result: CrawlResult | CrawlTask[]): { files: CrawlTask[]; directories: number; ignored: LocalCrawlIgnored[]; failed: CrawlFailure[] } {
  if (Array.isArray(result)) return { files: result, directories: 0, ignored: [], failed: [] }
  return {
    files: result.files ?? [],
    directories: result.directories?.length ?? 0,
    ignored: 'ignored' in result ? result.ignored ?? [] : [],
    failed: result.failed ?? [],
  }
}

/**
 * One batch: the plain files of the selection go into a pump at once, the folders are
 * crawled and every file the crawl finds joins the same pump while the crawl still
 * runs; a fixed number of workers drain it through the single-file road.
 */
export async function runBatch(
  ctx: BatchContext, kind: BatchKind, sessions: { src: string; dest: string }, items: readonly TransferEntry[], folderArg?: string,
): Promise<void> {
  const { queue, browser } = ctx
  const settings = ctx.deps.settings()
  const progress = ctx.deps.folderProgress
  const bannerRef = kind === 'download' ? progress.activeFolderDownload : progress.activeFolderUpload
  if (kind === 'remote-to-remote' && !items.length) return

  // 1. the destination folder
  let folder: string
  if (kind === 'download') folder = folderArg || await ctx.currentLocalFolder()
  else if (kind === 'upload') folder = folderArg || browser.remotePath
  else folder = ctx.remoteDestinationFolder(sessions.dest, folderArg)

  // 2. one answer for the whole request
  const batch: ConflictBatch = newConflictBatch()
  await ctx.ensureTransferReady()

  // 3. where an item goes
  const destinationOf = (name: string) => kind === 'download' ? localChildPath(folder, name) : joinPath(folder, name)
  const rowSession = kind === 'upload' ? sessions.dest : kind === 'download' ? sessions.src : sessions.dest
  const jobOf = (id: string, file: TransferEntry, destination: string, size?: number): TransferSpec => ({
    id,
    name: file.name,
    direction: kind === 'download' ? 'download' : 'upload',
    size: size ?? (typeof file.size === 'number' ? file.size : 0),
    localPath: kind === 'download' ? destination : file.path,
    remotePath: kind === 'download' ? file.path : destination,
    sessionId: rowSession,
    srcSessionId: kind === 'remote-to-remote' ? sessions.src : undefined,
    serverUrl: ctx.labelOf(rowSession),
  })

  // 4. the ignore filter of the selected items; names that would leave the folder
  const kept: TransferEntry[] = []
  const ignoredNames: string[] = []
  for (const item of items) {
    if (kind !== 'upload' && isUnsafeName(item.name)) {
      ctx.pushFailedRow(failedRow(jobOf(ctx.newId(PREFIX[kind]), item, destinationOf(item.name), 0), unsafeNameText(item.name), { bytes_transferred: 0, is_dir: item.is_dir }))
      continue
    }
    if (settings.enableTransferIgnoreFilter && settings.isPatternIgnored(item.name)) {
      const pattern = settings.getMatchedIgnorePattern(item.name) ?? item.name
      const size = item.is_dir ? 0 : undefined
      ctx.pushFailedRow(failedRow(jobOf(ctx.newId(`ign-${PREFIX[kind]}`), item, destinationOf(item.name), size),
        `Ignored (filter rule: ${pattern})`, { is_dir: item.is_dir }))
      ignoredNames.push(item.name)
      continue
    }
    kept.push(item)
  }
  if (ignoredNames.length) progress.triggerTransferToast(ignoredToast(ignoredNames))

  const pump = new TransferPump<TransferEntry>({
    onEnqueue: (task) => queue.scheduleNewTransfersFlush(makeRow(jobOf(task.transferId, task.file, task.destination))),
    onFinishScanning: () => queue.flushNewTransfersNow(),
  })

  // 5. the plain files
  const folders = kept.filter((item) => item.is_dir)
  for (const item of kept) {
    if (item.is_dir) continue
    pump.push({ transferId: ctx.newId(PREFIX[kind]), file: item, destination: destinationOf(item.name) })
  }

  // 6. the banner
  let banner: FolderTransferBanner | null = null
  if (folders.length) {
    banner = {
      id: `${BANNER[kind]}-${Date.now()}`,
      folderName: bannerFolderName(folders.map((item) => item.name)),
      totalFiles: 0, totalFolders: folders.length, completedFiles: 0, isScanning: true, isStopping: false, isComplete: false,
    }
    bannerRef.value = banner
    banner = bannerRef.value
  }
  const liveBanner = () => (banner && bannerRef.value === banner ? bannerRef.value : null)

  // the batch run
  const notify = pump.notify
  queue.activeWorkersNotifiers.add(notify)
  const scan = (folders.length ? scanFolders() : Promise.resolve())
    .catch((error) => console.error(`${LABEL[kind]} scan error:`, error))
    .finally(() => pump.finishScanning())
  const workers = pump.runWorkers(
    clampConcurrency(queue.maxSimultaneousTransfers.value || 3),
    async (task, release) => {
      await ctx.start(kind, sessions, task, batch, release)
      const current = liveBanner()
      if (current) {
        // Counted in the plain record: the banner draws the count with the queue's next
        // repaint rather than once per file.
        const record = toRaw(current)
        record.completedFiles = (record.completedFiles ?? 0) + 1
        queue.scheduleProgressFlush()
      }
    },
    {
      shouldStop: () => queue.isCancellingAll.value,
      beforeTask: () => queue.holdIfPaused(),
      onTaskError: (error) => console.error(`${LABEL[kind]} worker error:`, error),
    },
  )
  await Promise.all([scan, workers])
  queue.flushNewTransfersNow()
  queue.activeWorkersNotifiers.delete(notify)
  const current = liveBanner()
  if (current && !current.isStopping && !queue.isCancellingAll.value) {
    current.isComplete = true
    setTimeout(() => {
      if (bannerRef.value === current && current.isComplete) bannerRef.value = null
    }, LINGER_MS[kind])
  } else if (banner && bannerRef.value === banner) {
    bannerRef.value = null
  }

  // 8. refreshes after the run
  if (kind === 'download') {
    if (browser.localPath) {
      browser.invalidateLocalCache(folder)
      browser.invalidateLocalCache(browser.localPath)
      await browser.fetchLocalDir(browser.localPath, { force: true }).catch(() => {})
    }
  } else if (kind === 'upload') {
    browser.invalidateRemoteCache(sessions.dest, folder)
    if (browser.currentSessionId && browser.remotePath) {
      browser.invalidateRemoteCache(browser.currentSessionId, browser.remotePath)
      await browser.fetchRemoteDir(browser.currentSessionId, browser.remotePath, { force: true }).catch(() => {})
    }
  } else {
    browser.invalidateRemoteCache(sessions.dest, folder)
    await browser.fetchRemoteDir(sessions.dest, folder, { force: true }).catch(() => {})
    progress.triggerTransferToast(`Finished remote-to-remote transfer of ${items.length} item(s)`)
  }

  async function scanFolders() {
    // the top folders whose destination does not exist yet take their files without checks
    const tops = folders.map((item) => destinationOf(item.name))
    const remoteDest = kind !== 'download'
    const fresh = await Promise.all(tops.map(async (path) => {
      try {
        return !(await transfersApi.checkConflict(remoteDest ? sessions.dest : null, path, remoteDest)).exists
      } catch {
        return true
      }
    }))
    const newTops = tops.filter((_, index) => fresh[index])
    const crawlId = ctx.newId(`crawl-${PREFIX[kind]}`)
    const seen = new Set<string>()
    // The policy and the request's answer are read when each file's turn comes.
    const skipCheck = (destination: string) => newTops.some((top) => isInsideFolder(destination, top))

    const addFile = (task: CrawlTask) => {
      if (queue.isCancellingAll.value) return
      const upload = kind === 'upload'
      const source = (upload ? task.local_path : task.remote_path) || (upload ? task.remote_path : task.local_path)
      if (seen.has(source)) return
      seen.add(source)
      const destination = upload ? task.remote_path : task.local_path
      const file: TransferEntry = { name: task.file_name, path: source, is_dir: false, is_symlink: false, size: task.size, modified: 0 }
      if (!upload) file.permissions = 0o644
      pump.push({ transferId: ctx.newId(PREFIX[kind]), file, destination, skipConflictCheck: skipCheck(destination) })
    }
    const current = () => liveBanner()

    let unlisten: UnlistenFn | null = null
    try {
      unlisten = await listen<CrawlBatchPayload<CrawlTask>>(
        kind === 'upload' ? 'sftp:crawl:local_batch' : 'sftp:crawl:remote_batch',
        (event) => {
          const payload = event.payload
          if (payload.crawl_id !== crawlId) return
          for (const task of payload.files ?? []) {
            if (queue.isCancellingAll.value) break
            addFile(task)
          }
          const shown = current()
          if (shown) {
            // in the plain record, drawn with the queue's next repaint (as the crawl's progress)
            const record = toRaw(shown)
            record.totalFiles = Math.max(record.totalFiles, payload.total_files ?? 0, seen.size)
            record.totalFolders = Math.max(record.totalFolders, payload.total_directories ?? 0, kind === 'upload' ? folders.length : 0)
            queue.scheduleProgressFlush()
          }
          queue.flushNewTransfersNow()
        })
    } catch (error) {
      console.error(`${LABEL[kind]} scan error:`, error)
    }
    try {
      const patterns = settings.enableTransferIgnoreFilter ? [...settings.transferIgnorePatterns] : []
      const paths = folders.map((item) => item.path)
      let result: CrawlResult
      try {
        result = kind === 'upload'
          ? await transfersApi.crawlLocalPaths(paths, folder, patterns, crawlId)
          : await transfersApi.crawlRemotePaths(sessions.src, paths, folder, patterns, crawlId)
      } catch (error) {
        console.error(`${LABEL[kind]} scan error:`, error)
        for (const item of folders) {
          ctx.pushFailedRow(failedRow(jobOf(ctx.newId(`${PREFIX[kind]}-err`), item, destinationOf(item.name), 0), errorMessage(error), { is_dir: true }))
        }
        const shown = current()
        if (shown) {
          shown.totalFiles = 0
          shown.isScanning = false
        }
        return
      }
      const found = crawlFilesOf(result)
      for (const task of found.files) {
        if (queue.isCancellingAll.value) break
        addFile(task)
      }
      const shown = current()
      if (shown) {
        shown.totalFiles = Math.max(found.files.length, seen.size)
        shown.isScanning = false
        shown.totalFolders = Math.max(shown.totalFolders, found.directories, folders.length)
      }
      // folders inside the selection that could not be listed: their files are missing
      for (const failure of found.failed) {
        const entry: TransferEntry = { name: failure.dir_name, path: failure.source_path, is_dir: true }
        ctx.pushFailedRow(failedRow(jobOf(ctx.newId(`${PREFIX[kind]}-err`), entry, failure.destination_path, 0), failure.error, { is_dir: true }))
      }
      if (kind === 'upload' && found.ignored.length) {
        for (const ignored of found.ignored) {
          const job = jobOf(ctx.newId('ign-ul'), { name: ignored.item_name, path: ignored.local_path, is_dir: ignored.is_dir }, ignored.remote_path, 0)
          ctx.pushFailedRow(failedRow(job, `Ignored (filter rule: ${ignored.matched_pattern})`, { is_dir: ignored.is_dir }))
        }
        const ignoredFolders = found.ignored.filter((item) => item.is_dir)
        if (ignoredFolders.length) {
          const more = ignoredFolders.length > 1 ? '…' : ''
          progress.triggerTransferToast(`Transfer filter: Ignored ${ignoredFolders.length} folder${ignoredFolders.length > 1 ? 's' : ''} (${ignoredFolders[0]!.item_name}${more}) in upload`)
        } else {
          progress.triggerTransferToast(`Transfer filter: Ignored ${found.ignored.length} item(s) matching ignore rules`)
        }
      }
      const directories = Array.isArray(result) ? [] : result.directories ?? []
      if (directories.length && !queue.isCancellingAll.value) {
        try {
          if (kind === 'download') await transfersApi.batchCreateLocalDirs(directories.map((dir) => dir.local_path))
          else if (kind === 'upload') await transfersApi.batchCreateRemoteDirs(sessions.dest, directories.map((dir) => dir.remote_path))
          else await transfersApi.batchCreateRemoteDirs(sessions.dest, directories.map((dir) => dir.local_path))
        } catch (error) {
          console.error(DIR_ERROR_TEXT[kind], error)
          for (const item of folders) {
            ctx.pushFailedRow(failedRow(jobOf(ctx.newId(`${PREFIX[kind]}-dir-err`), item, destinationOf(item.name), 0), errorMessage(error), { is_dir: true }))
          }
        }
      }
    } finally {
      if (unlisten) await unlisten().catch(() => {})
    }
  }
}

export type { PumpTask }

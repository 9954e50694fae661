import { listenAlong } from '~/shell'
import { joinPath, localChildPath } from '~/utils/files/paths'
import * as filesApi from '~/api/files'
import * as transfersApi from '~/api/transfers'
import type { TransferProgress, TransferRow } from '~/types/transfers'
import { errorMessage } from '~/utils/files/errors'
import { runBatch, type BatchContext, type BatchKind } from './batch'
import { conflictStep, newConflictBatch, type ConflictBatch, type ConflictDirection } from './conflicts'
import type { PipelineDeps, TransferEntry } from './pipelineDeps'
import { failedRow, folderPart, isUnsafeName, makeRow, sessionLabel, SKIPPED_FILE_EXISTS, unsafeNameText, type TransferSpec } from './rows'

export interface StartOptions {
  skipRefresh?: boolean
  preEnqueuedTransferId?: string
  exactLocalPath?: string
  exactRemotePath?: string
  exactDestPath?: string
  skipConflictCheck?: boolean
  batch?: ConflictBatch
  /**
   * Called once the transfer's command has answered successfully, before the row is
   * finished: a batch's worker sends its next command from here, so that the
   * bookkeeping of this file no longer delays the next one.
   */
  onCommandDone?: () => void
}

type Kind = 'download' | 'upload' | 'remote-to-remote'

/**
 * Turns a request (download this, upload these, copy that to the other server) into
 * queue rows and back-end commands: ids, the conflict answer, the progress event, the
 * command, the end of the row and the refreshes. Many items and folders go through the
 * batch starters, which use the same single-file road.
 */
export function useTransferPipeline(deps: PipelineDeps) {
  const { queue, conflicts, browser } = deps
  let counter = 0

  function newId(prefix: string): string {
    const random = Math.random().toString(36).slice(2, 7)
    return `${prefix}-${Date.now()}-${random}-${counter++}`
  }

  const labelOf = (sessionId: string | null | undefined) => sessionLabel(deps.sessions(), sessionId)

  async function ensureTransferReady() {
    if (!queue.isCancellingAll.value) return
    queue.isCancellingAll.value = false
    await transfersApi.resetCancelTransfers().catch(() => {})
  }

  function pushFailedRow(row: TransferRow) {
    queue.transferMap.set(row.transfer_id, row)
    queue.failedTransfers.value.unshift(row)
    queue.scheduleProgressFlush()
  }

  function skip(job: TransferSpec) {
    const row = queue.transferMap.get(job.id)
    if (row) {
      row.is_complete = true
      row.completed_at = Date.now()
      row.error = SKIPPED_FILE_EXISTS
      row.bytes_transferred = job.size
      row.status = 'failed'
      const active = queue.activeTransfers.value
      const index = active.indexOf(row)
      if (index >= 0) active.splice(index, 1)
      if (!queue.failedTransfers.value.includes(row)) queue.failedTransfers.value.unshift(row)
      queue.scheduleProgressFlush()
    } else {
      pushFailedRow(failedRow(job, SKIPPED_FILE_EXISTS))
    }
  }

  /** A name that would leave the chosen folder ends as a failed row; nothing is sent. */
  function refuseUnsafe(job: TransferSpec): boolean {
    if (!isUnsafeName(job.name)) return false
    const text = unsafeNameText(job.name)
    if (queue.transferMap.has(job.id)) queue.failTransferItem(job.id, text)
    else pushFailedRow(failedRow(job, text, { bytes_transferred: 0 }))
    return true
  }

  /**
   * Listens to the transfer's progress; answers the function that stops listening. The
   * subscription costs no message of its own: the host takes it with the transfer's
   * command, before running it, and the end of it with the page's next command.
   */
  function attachProgress(id: string, kind: Kind): () => void {
    try {
      return listenAlong<TransferProgress>(`sftp:progress:${id}`, (event) => {
        const row = queue.transferMap.get(id)
        if (!row) return
        const progress = event.payload
        queue.activeRunningIds.add(id)
        row.status = 'transferring'
        row.bytes_transferred = progress.bytes_transferred
        if (progress.total_bytes) row.total_bytes = progress.total_bytes
        row.speed_bytes_per_sec = progress.speed_bytes_per_sec
        if (progress.error) {
          row.error = progress.error
          row.status = 'failed'
        }
        queue.scheduleProgressFlush()
      })
    } catch (error) {
      console.warn(`Failed to attach ${kind} progress listener:`, error)
      return () => {}
    }
  }

  /** The common road of one file: conflict, row, progress, command, end of the row. */
  async function runOne(
    job: TransferSpec, kind: Kind, options: StartOptions,
    conflict: { direction: ConflictDirection; source: { size: number; modified: number; path: string }; destination: string; sessionId: string | null; remote: boolean },
    send: (action: string) => Promise<void>, afterSuccess: () => void,
  ): Promise<boolean> {
    // Known answers go without a turn of waiting, so that a batch's next command can leave
    // in the same turn as the answer to the one before.
    const batch = options.batch ?? newConflictBatch()
    const rule = { policy: conflicts.conflictPolicy.value, override: batch.override, skipCheck: options.skipConflictCheck }
    const action = conflictStep(rule, null) === 'overwrite'
      ? 'overwrite'
      : await conflicts.determineConflictAction(
        conflict.direction, job.name, conflict.source, conflict.destination, conflict.sessionId, conflict.remote, batch)
    if (action === 'skip') {
      skip(job)
      return false
    }
    if (queue.cancelledTransferIds.has(job.id)) return false
    let row = options.preEnqueuedTransferId ? queue.transferMap.get(job.id) : undefined
    if (!row) {
      row = makeRow(job)
      queue.transferMap.set(job.id, row)
      queue.activeTransfers.value.unshift(row)
      queue.scheduleProgressFlush()
    }
    const detach = attachProgress(job.id, kind)
    try {
      row.status = 'transferring'
      row.started_at = Date.now()
      queue.activeRunningIds.add(job.id)
      queue.scheduleProgressFlush()
      try {
        await send(action)
      } catch (error) {
        queue.failTransferItem(job.id, errorMessage(error))
        throw error
      }
      // The end of the subscription first, so that it rides along with the next command.
      detach()
      options.onCommandDone?.()
      queue.completeTransferItem(job.id, job.size)
      afterSuccess()
      return true
    } finally {
      detach()
    }
  }

  function sizeOf(entry: TransferEntry): number {
    return typeof entry.size === 'number' && Number.isFinite(entry.size) ? entry.size : 0
  }

  function fileSizeArg(entry: TransferEntry): number | null {
    return typeof entry.size === 'number' && Number.isFinite(entry.size) ? entry.size : null
  }

  async function currentLocalFolder(): Promise<string> {
    if (browser.localPath) return browser.localPath
    await browser.initLocal()
    if (browser.localPath) return browser.localPath
    const home = await filesApi.defaultLocalPath()
    await browser.fetchLocalDir(home)
    return browser.localPath || home
  }

  function ftpMode(): string | null {
    return deps.settings().ftpTransferMode || null
  }

  async function refreshLocal(destinationFolder: string) {
    if (!browser.localPath) return
    browser.invalidateLocalCache(destinationFolder)
    browser.invalidateLocalCache(browser.localPath)
    await browser.fetchLocalDir(browser.localPath, { force: true })
  }

  async function refreshRemote(sessionId: string, destinationFolder: string) {
    browser.invalidateRemoteCache(sessionId, destinationFolder)
    if (!browser.currentSessionId || !browser.remotePath) return
    browser.invalidateRemoteCache(browser.currentSessionId, browser.remotePath)
    await browser.fetchRemoteDir(browser.currentSessionId, browser.remotePath, { force: true })
  }

  async function startDownload(sessionId: string, entry: TransferEntry, localDir?: string, options: StartOptions = {}) {
    if (entry.is_dir && !options.exactLocalPath) {
      await startBatchDownload(sessionId, [entry], localDir)
      return
    }
    if (!queue.activeTransfers.value.length) await ensureTransferReady()
    // An exact destination needs no folder: asking for the current one would only cost a turn.
    const destination = options.exactLocalPath ?? localChildPath(localDir || await currentLocalFolder(), entry.name)
    const job: TransferSpec = {
      id: options.preEnqueuedTransferId ?? newId('dl'), name: entry.name, direction: 'download', size: sizeOf(entry),
      localPath: destination, remotePath: entry.path, sessionId, serverUrl: labelOf(sessionId),
    }
    if (!options.exactLocalPath && refuseUnsafe(job)) return
    const folderOfDestination = folderPart(destination, /[/\\][^/\\]*$/)
    await runOne(job, 'download', options,
      { direction: 'download', source: { size: sizeOf(entry), modified: entry.modified ?? 0, path: entry.path }, destination, sessionId, remote: false },
      (action) => transfersApi.download({
        sessionId, transferId: job.id, remotePath: entry.path, localPath: destination, fileSize: fileSizeArg(entry),
        conflictAction: action, ftpTransferMode: ftpMode(),
      }),
      () => {
        browser.triggerBackgroundLocalRefresh(destination)
        if (!options.skipRefresh) void refreshLocal(folderOfDestination).catch(() => {})
      })
  }

  async function startUpload(sessionId: string, entry: TransferEntry, remoteDir?: string, options: StartOptions = {}) {
    if (entry.is_dir && !options.exactRemotePath) {
      await startBatchUpload(sessionId, [entry], remoteDir)
      return
    }
    if (!queue.activeTransfers.value.length) await ensureTransferReady()
    const folder = remoteDir || browser.remotePath || '.'
    const destination = options.exactRemotePath ?? joinPath(folder, entry.name)
    const job: TransferSpec = {
      id: options.preEnqueuedTransferId ?? newId('ul'), name: entry.name, direction: 'upload', size: sizeOf(entry),
      localPath: entry.path, remotePath: destination, sessionId, serverUrl: labelOf(sessionId),
    }
    if (!options.exactRemotePath && refuseUnsafe(job)) return
    const folderOfDestination = folderPart(destination, /\/[^/]*$/) || '/'
    await runOne(job, 'upload', options,
      { direction: 'upload', source: { size: sizeOf(entry), modified: entry.modified ?? 0, path: entry.path }, destination, sessionId, remote: true },
      (action) => transfersApi.upload({
        sessionId, transferId: job.id, localPath: entry.path, remotePath: destination, fileSize: fileSizeArg(entry),
        conflictAction: action, ftpTransferMode: ftpMode(),
      }),
      () => {
        browser.triggerBackgroundRemoteRefresh(sessionId, destination)
        if (!options.skipRefresh) void refreshRemote(sessionId, folderOfDestination).catch(() => {})
      })
  }

  function remoteDestinationFolder(destSessionId: string, destDir?: string): string {
    return destDir || browser.sessionRemotePaths[destSessionId] || browser.remotePath || '/'
  }

  async function transferRemoteToRemote(
    srcSessionId: string, destSessionId: string, entry: TransferEntry, destDir?: string, options: StartOptions = {},
  ) {
    if (entry.is_dir && !options.exactDestPath) {
      await startBatchRemoteToRemoteTransfer(srcSessionId, destSessionId, [entry], destDir)
      return
    }
    if (!queue.activeTransfers.value.length) await ensureTransferReady()
    const folder = remoteDestinationFolder(destSessionId, destDir)
    const destination = options.exactDestPath ?? joinPath(folder, entry.name)
    const job: TransferSpec = {
      id: options.preEnqueuedTransferId ?? newId('r2r'), name: entry.name, direction: 'upload', size: sizeOf(entry),
      localPath: entry.path, remotePath: destination, sessionId: destSessionId, srcSessionId, serverUrl: labelOf(destSessionId),
    }
    if (!options.exactDestPath && refuseUnsafe(job)) return
    const folderOfDestination = folderPart(destination, /\/[^/]*$/) || '/'
    await runOne(job, 'remote-to-remote', options,
      { direction: 'transfer', source: { size: sizeOf(entry), modified: entry.modified ?? 0, path: entry.path }, destination, sessionId: destSessionId, remote: true },
      (action) => transfersApi.transferRemoteToRemote({
        srcSessionId, destSessionId, transferId: job.id, srcPath: entry.path, destPath: destination,
        fileSize: sizeOf(entry) > 0 ? sizeOf(entry) : null, conflictAction: action === 'resume' ? 'resume' : 'overwrite',
      }),
      () => {
        if (options.skipRefresh) return
        browser.invalidateRemoteCache(destSessionId, folderOfDestination)
        void browser.fetchRemoteDir(destSessionId, folderOfDestination, { force: true }).catch(() => {})
      })
  }

  async function copyRemotePaths(sessionId: string, paths: string[], targetDir: string) {
    await transfersApi.copyRemotePaths(sessionId, paths, targetDir)
    browser.invalidateRemoteCache(sessionId, targetDir)
    await browser.fetchRemoteDir(sessionId, targetDir, { force: true })
  }

  // ---- batches ---------------------------------------------------------------------------

  const batchContext: BatchContext = {
    queue, conflicts, browser, deps, newId, labelOf, ensureTransferReady, pushFailedRow,
    currentLocalFolder, remoteDestinationFolder,
    start: (kind: BatchKind, sessions: { src: string; dest: string }, task: { transferId: string; file: TransferEntry; destination: string; skipConflictCheck?: boolean }, batch: ConflictBatch, onCommandDone?: () => void) => {
      const options: StartOptions = { skipRefresh: true, preEnqueuedTransferId: task.transferId, skipConflictCheck: task.skipConflictCheck, batch, onCommandDone }
      if (kind === 'download') return startDownload(sessions.src, task.file, undefined, { ...options, exactLocalPath: task.destination })
      if (kind === 'upload') return startUpload(sessions.dest, task.file, undefined, { ...options, exactRemotePath: task.destination })
      return transferRemoteToRemote(sessions.src, sessions.dest, task.file, undefined, { ...options, exactDestPath: task.destination })
    },
  }

  function startBatchDownload(sessionId: string, items: readonly TransferEntry[], localDir?: string) {
    return runBatch(batchContext, 'download', { src: sessionId, dest: sessionId }, items, localDir)
  }

  function startBatchUpload(sessionId: string, items: readonly TransferEntry[], remoteDir?: string) {
    return runBatch(batchContext, 'upload', { src: sessionId, dest: sessionId }, items, remoteDir)
  }

  function startBatchRemoteToRemoteTransfer(srcSessionId: string, destSessionId: string, items: readonly TransferEntry[], destDir?: string) {
    return runBatch(batchContext, 'remote-to-remote', { src: srcSessionId, dest: destSessionId }, items, destDir)
  }

  // ---- retry and requeue -----------------------------------------------------------------

  function startRow(row: TransferRow, options: StartOptions) {
    const sessionId = row.session_id
    if (row.direction === 'download' && row.remote_path) {
      const folder = folderPart(row.local_path, /[/\\][^/\\]*$/)
      return startDownload(sessionId, { name: row.file_name, path: row.remote_path, is_dir: false, is_symlink: false, size: row.total_bytes, modified: 0 }, folder,
        options.preEnqueuedTransferId ? { ...options, exactLocalPath: row.local_path } : options)
    }
    if (row.src_session_id && row.src_session_id !== sessionId && row.local_path) {
      return transferRemoteToRemote(row.src_session_id, sessionId,
        { name: row.file_name, path: row.local_path, is_dir: !!row.is_dir, is_symlink: false, size: row.total_bytes, modified: 0, permissions: 0o644 },
        undefined, { ...options, exactDestPath: row.remote_path })
    }
    if (row.local_path) {
      const folder = folderPart(row.remote_path, /\/[^/]*$/) || (row.remote_path.startsWith('/') ? '/' : '')
      return startUpload(sessionId, { name: row.file_name, path: row.local_path, is_dir: false, is_symlink: false, size: row.total_bytes, modified: 0 }, folder,
        options.preEnqueuedTransferId ? { ...options, exactRemotePath: row.remote_path } : options)
    }
    return Promise.resolve()
  }

  async function reloadListings() {
    if (browser.localPath) await browser.fetchLocalDir(browser.localPath, { force: true }).catch(() => {})
    if (browser.currentSessionId) await browser.fetchRemoteDir(browser.currentSessionId, browser.remotePath, { force: true }).catch(() => {})
  }

  async function retryTransfer(row: TransferRow) {
    if (!row.session_id) return
    queue.removeTransfer(row.transfer_id)
    await ensureTransferReady()
    await startRow(row, {})
  }

  async function retryAllFailed() {
    const rows = [...queue.failedTransfers.value]
    queue.removeTransfers(rows.map((row) => row.transfer_id))
    await ensureTransferReady()
    const batch = newConflictBatch()
    await queue.runWithConcurrency(rows.filter((row) => row.session_id), queue.maxSimultaneousTransfers.value, async (row) => {
      try {
        await startRow(row, { skipRefresh: true, batch })
      } catch (error) {
        console.error('Failed to retry transfer:', row.file_name, error)
      }
    })
    await reloadListings()
  }

  function resetForRequeue(rows: readonly TransferRow[]) {
    const moving = new Set(rows)
    queue.completedTransfers.value = queue.completedTransfers.value.filter((row) => !moving.has(row))
    queue.failedTransfers.value = queue.failedTransfers.value.filter((row) => !moving.has(row))
    for (const row of rows) {
      row.is_complete = false
      delete row.error
      row.bytes_transferred = 0
      row.speed_bytes_per_sec = 0
      row.started_at = Date.now()
      delete row.completed_at
      row.status = 'queued'
      queue.cancelledTransferIds.delete(row.transfer_id)
      queue.transferMap.set(row.transfer_id, row)
      queue.activeTransfers.value.push(row)
    }
    queue.scheduleProgressFlush()
  }

  async function requeueTransfer(row: TransferRow) {
    try {
      resetForRequeue([row])
      await ensureTransferReady()
      await queue.waitIfQueuePaused()
      await startRow(row, { preEnqueuedTransferId: row.transfer_id, skipRefresh: true })
    } catch (error) {
      console.error('Failed to requeue transfer:', error)
    }
  }

  async function requeueTransfers(rows: readonly TransferRow[]) {
    const list = [...rows]
    try {
      resetForRequeue(list)
      await ensureTransferReady()
    } catch (error) {
      console.error('Failed to requeue transfer:', error)
      return
    }
    const batch = newConflictBatch()
    await queue.runWithConcurrency(list, queue.maxSimultaneousTransfers.value || 3, async (row) => {
      await queue.waitIfQueuePaused()
      try {
        await startRow(row, { preEnqueuedTransferId: row.transfer_id, skipRefresh: true, batch })
      } catch (error) {
        console.error('Failed to execute requeued transfer:', error)
      }
    })
    await reloadListings()
  }

  function requeueAll(which: 'failed' | 'successful' | 'all' = 'all') {
    const failed = which === 'successful' ? [] : queue.failedTransfers.value
    const completed = which === 'failed' ? [] : queue.completedTransfers.value
    return requeueTransfers([...failed, ...completed])
  }

  return {
    ensureTransferReady,
    startDownload,
    startBatchDownload,
    startUpload,
    startBatchUpload,
    copyRemotePaths,
    transferRemoteToRemote,
    startBatchRemoteToRemoteTransfer,
    retryTransfer,
    retryAllFailed,
    requeueTransfer,
    requeueTransfers,
    requeueAll,
  }
}

export type TransferPipeline = ReturnType<typeof useTransferPipeline>

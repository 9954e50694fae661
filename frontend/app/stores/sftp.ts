import { defineStore } from 'pinia'
import { reactive, ref, toRaw } from 'vue'
import { listen } from '~/shell'
import type { FolderTransferBanner } from '~/types/transfers'
import { useSettingsStore } from './settings'
import { useSshStore } from './ssh'
import { useBrowserListings } from './sftp/browser'
import { createPaneOperations, type PaneQueue, type QueuedTransfer } from './sftp/paneOperations'
import { useTransferConflicts } from './transfers/conflicts'
import { useTransferPipeline } from './transfers/pipeline'
import { useTransferQueue } from './transfers/queue'

/** The banner record of a running folder upload or download. */
export type FolderProgress = FolderTransferBanner

export interface TransferToast {
  message: string
  isError: boolean
  timestamp: number
}

interface CrawlProgress {
  scan_type: string
  files: number
  directories: number
}

export const CRAWL_LISTENER_FAILED = 'Failed to attach crawl progress listener:'

/**
 * Raises a scanning banner's counts in its plain record: a crawl sends hundreds of these a
 * second, and the banner draws its counts with the queue's next repaint (`repaint`) rather
 * than Vue redrawing it for each.
 */
function growCounts(record: FolderProgress | null, progress: CrawlProgress, repaint: () => void) {
  if (!record || !record.isScanning) return
  const plain = toRaw(record)
  plain.totalFiles = Math.max(plain.totalFiles, progress.files)
  plain.totalFolders = Math.max(plain.totalFolders, progress.directories)
  repaint()
}

/**
 * Everything the file browser shows: the listings of both panes with their
 * cache, the file operations with the clipboard and the measured folder sizes,
 * and the few members of the browser's own (synchronised browsing, the
 * transfer toast, the folder-progress banners). The transfer queue, its
 * pipeline and the conflict answers join here, and the pane operations then
 * receive the pipeline and the queue.
 */
export const useSftpStore = defineStore('sftp', () => {
  const browser = useBrowserListings()
  const { triggerBackgroundLocalRefresh: _local, triggerBackgroundRemoteRefresh: _remote, ...browserMembers } = browser
  const listings = reactive(browser)

  const isSynchronizedBrowsing = ref(false)
  const transferToast = ref<TransferToast | null>(null)
  const activeFolderUpload = ref<FolderProgress | null>(null)
  const activeFolderDownload = ref<FolderProgress | null>(null)

  const queue = useTransferQueue({
    clearFolderProgress: () => {
      activeFolderUpload.value = null
      activeFolderDownload.value = null
    },
  })
  const conflicts = useTransferConflicts()
  const settings = useSettingsStore()
  const ssh = useSshStore()
  const pipeline = useTransferPipeline({
    queue,
    conflicts,
    browser: listings,
    folderProgress: { activeFolderUpload, activeFolderDownload, triggerTransferToast: (message, isError) => triggerTransferToast(message, isError) },
    settings: () => settings,
    sessions: () => ssh.sessions,
  })
  const asQueued = (rows: readonly { transfer_id: string; local_path: string; remote_path: string; status: string; error?: string }[]): QueuedTransfer[] =>
    rows.map((row) => ({ id: row.transfer_id, localPath: row.local_path, remotePath: row.remote_path, status: row.status, error: row.error ?? null }))
  // Read at the moment of asking: the queue's lists change in place and repaint a frame later.
  const paneQueue: PaneQueue = {
    get failedTransfers() { return asQueued(queue.failedTransfers.value) },
    get cancelledTransfers() { return asQueued(queue.cancelledTransfers.value) },
    get isCancellingAll() { return queue.isCancellingAll.value },
    get lastCancelAt() { return queue.lastCancelAt.value ?? undefined },
  }
  const operations = createPaneOperations({ browser: listings, pipeline, queue: paneQueue })
  const { transferMap: _map, activeRunningIds: _running, activeWorkersNotifiers: _notifiers, ...queueMembers } = queue

  /** The stop button of a folder banner: the banner says it is stopping and everything is cancelled. */
  async function stopFolderTransfer(which: 'upload' | 'download') {
    const banner = which === 'upload' ? activeFolderUpload.value : activeFolderDownload.value
    if (banner) banner.isStopping = true
    await queue.cancelAllTransfers()
  }

  function toggleSynchronizedBrowsing() {
    isSynchronizedBrowsing.value = !isSynchronizedBrowsing.value
  }

  function triggerTransferToast(message: string, isError = false) {
    transferToast.value = { message, isError, timestamp: Date.now() }
  }

  if (typeof window !== 'undefined') {
    listen<CrawlProgress>('sftp:crawl:progress', (event) => {
      const progress = event.payload
      const repaint = () => queue.scheduleProgressFlush()
      if (progress.scan_type === 'upload') growCounts(activeFolderUpload.value, progress, repaint)
      else if (progress.scan_type === 'download') growCounts(activeFolderDownload.value, progress, repaint)
    }).catch((error) => console.error(CRAWL_LISTENER_FAILED, error))
  }

  return {
    ...browserMembers,
    ...operations,
    ...queueMembers,
    ...conflicts,
    ...pipeline,
    stopActiveFolderUpload: () => stopFolderTransfer('upload'),
    stopActiveFolderDownload: () => stopFolderTransfer('download'),
    isSynchronizedBrowsing,
    transferToast,
    activeFolderUpload,
    activeFolderDownload,
    toggleSynchronizedBrowsing,
    triggerTransferToast,
  }
})

export type SftpStore = ReturnType<typeof useSftpStore>

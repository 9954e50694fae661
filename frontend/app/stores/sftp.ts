import { defineStore } from 'pinia'
import { reactive, ref } from 'vue'
import { listen } from '~/shell'
import { useBrowserListings } from './sftp/browser'
import { createPaneOperations } from './sftp/paneOperations'

/** The banner record of a running folder upload or download. */
export interface FolderProgress {
  isScanning: boolean
  totalFiles: number
  totalFolders: number
  isStopping?: boolean
  [key: string]: unknown
}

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

function growCounts(record: FolderProgress | null, progress: CrawlProgress) {
  if (!record || !record.isScanning) return
  record.totalFiles = Math.max(record.totalFiles, progress.files)
  record.totalFolders = Math.max(record.totalFolders, progress.directories)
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
  const operations = createPaneOperations({ browser: reactive(browser) })

  const isSynchronizedBrowsing = ref(false)
  const transferToast = ref<TransferToast | null>(null)
  const activeFolderUpload = ref<FolderProgress | null>(null)
  const activeFolderDownload = ref<FolderProgress | null>(null)

  function toggleSynchronizedBrowsing() {
    isSynchronizedBrowsing.value = !isSynchronizedBrowsing.value
  }

  function triggerTransferToast(message: string, isError = false) {
    transferToast.value = { message, isError, timestamp: Date.now() }
  }

  if (typeof window !== 'undefined') {
    listen<CrawlProgress>('sftp:crawl:progress', (event) => {
      const progress = event.payload
      if (progress.scan_type === 'upload') growCounts(activeFolderUpload.value, progress)
      else if (progress.scan_type === 'download') growCounts(activeFolderDownload.value, progress)
    }).catch((error) => console.error(CRAWL_LISTENER_FAILED, error))
  }

  return {
    ...browserMembers,
    ...operations,
    isSynchronizedBrowsing,
    transferToast,
    activeFolderUpload,
    activeFolderDownload,
    toggleSynchronizedBrowsing,
    triggerTransferToast,
  }
})

export type SftpStore = ReturnType<typeof useSftpStore>

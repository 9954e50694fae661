import { defineStore } from 'pinia'
import { ref } from 'vue'
import { invoke, listen } from '../shell'
import type { PaneTarget } from '~/types/files'
import { useBrowserListings } from './sftp/browser'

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
 * cache, and the few members of the browser's own (synchronised browsing, the
 * transfer toast, the folder-progress banners).
 */
export const useSftpStore = defineStore('sftp', () => {
  const browser = useBrowserListings()
  const { triggerBackgroundLocalRefresh: _local, triggerBackgroundRemoteRefresh: _remote, ...browserMembers } = browser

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

  /** The MD5 ("md5") or SHA-256 digest of a file of either pane, in lower-case hex. */
  async function calculateChecksum(target: PaneTarget, path: string, algorithm: string, sessionId?: string | null): Promise<string> {
    if (target === 'local') return invoke<string>('sftp_calculate_local_checksum', { path, algorithm })
    const id = sessionId || browser.currentSessionId.value
    if (!id) throw new Error('No active session')
    return invoke<string>('sftp_calculate_remote_checksum', { sessionId: id, path, algorithm })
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
    isSynchronizedBrowsing,
    transferToast,
    activeFolderUpload,
    activeFolderDownload,
    toggleSynchronizedBrowsing,
    triggerTransferToast,
    calculateChecksum,
  }
})

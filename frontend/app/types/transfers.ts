/** One row of the transfer queue; its first eight fields mirror the back end's progress event. */
export interface TransferRow {
  transfer_id: string
  file_name: string
  /** "download" or "upload"; a copy between two servers is an "upload". */
  direction: 'download' | 'upload'
  bytes_transferred: number
  total_bytes: number
  speed_bytes_per_sec: number
  is_complete: boolean
  /** Failure, skip, ignore or cancellation text; its presence makes the row a failed one. */
  error?: string
  /** The local file; for a copy between servers, the path on the source server. */
  local_path: string
  /** The remote file; for a copy between servers, the destination path. */
  remote_path: string
  /** The session of the remote side (the destination of a copy between servers). */
  session_id: string
  src_session_id?: string
  server_url: string
  priority: TransferPriority
  status: TransferStatus
  started_at?: number
  completed_at?: number
  is_dir?: boolean
}

export type TransferStatus = 'queued' | 'transferring' | 'completed' | 'failed'
export type TransferPriority = 'Highest' | 'High' | 'Normal' | 'Low' | 'Lowest'
export const TRANSFER_PRIORITIES: readonly TransferPriority[] = ['Highest', 'High', 'Normal', 'Low', 'Lowest']

/** The event "sftp:progress:{id}" of one transfer. */
export interface TransferProgress {
  transfer_id: string
  file_name: string
  direction: string
  bytes_transferred: number
  total_bytes: number
  speed_bytes_per_sec: number
  is_complete: boolean
  error?: string | null
}

/** What `sftp_check_conflict` answers about a destination. */
export interface FileConflictInfo {
  exists: boolean
  size: number
  modified: number
}

export interface RemoteCrawlTask { remote_path: string; local_path: string; file_name: string; size: number }
export interface RemoteCrawlDirectory { remote_path: string; local_path: string; dir_name: string }
export interface LocalCrawlTask { local_path: string; remote_path: string; file_name: string; size: number }
export interface LocalCrawlDirectory { local_path: string; remote_path: string; dir_name: string }
export interface LocalCrawlIgnored {
  local_path: string
  remote_path: string
  item_name: string
  is_dir: boolean
  matched_pattern: string
}
/** A folder inside the selection that could not be listed. */
export interface CrawlFailure { source_path: string; destination_path: string; dir_name: string; error: string }

export interface RemoteCrawlResult {
  files: RemoteCrawlTask[]
  directories: RemoteCrawlDirectory[]
  failed?: CrawlFailure[]
}
export interface LocalCrawlResult {
  files: LocalCrawlTask[]
  directories: LocalCrawlDirectory[]
  ignored?: LocalCrawlIgnored[]
  failed?: CrawlFailure[]
}

/** The batch events of a crawl that has an id. */
export interface CrawlBatchPayload<Task> {
  crawl_id: string
  files: Task[]
  total_files: number
  total_directories: number
}

/** The banner of a running folder transfer, one for downloads and one for uploads and copies. */
export interface FolderTransferBanner {
  /** "folder-dl", "folder-ul" or "folder-r2r", "-", the start time in milliseconds. */
  id?: string
  folderName?: string
  totalFiles: number
  totalFolders: number
  completedFiles?: number
  isScanning: boolean
  isStopping?: boolean
  isComplete?: boolean
}

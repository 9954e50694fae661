// The records of remote search, folder pairings and external edits, as the back end
// sends them (snake_case keys, in the order the back end writes them).

/** A remote search request; `search_type` "content" greps inside files, anything else matches names. */
export interface RemoteSearchQuery {
  search_id: string | null
  session_id: string
  base_path: string
  query: string
  search_type: 'filename' | 'content'
  case_sensitive: boolean
  max_depth: number | null
  max_results: number | null
}

/** One match of a remote search. */
export interface RemoteSearchResultItem {
  path: string
  filename: string
  line_number: number | null
  line_content: string | null
  is_dir: boolean
  size: number | null
}

export type DirWatcherStatus = 'watching' | 'paused' | 'error' | 'syncing'

/** A local folder paired with a remote folder: every change below it is uploaded. */
export interface DirWatcherPairing {
  id: string
  session_id: string
  local_dir: string
  remote_dir: string
  enabled: boolean
  ignore_patterns: string[]
  last_sync_time: number | null
  last_synced_file: string | null
  /** The back end stores "watching", "paused" or "error"; the page also shows "syncing". */
  status: DirWatcherStatus
  error: string | null
  files_uploaded: number
}

/** The payload of "dir-watcher:event": one step of one file's upload. */
export interface DirWatcherSyncEvent {
  watcher_id: string
  session_id: string
  filename: string
  relative_path: string
  remote_path: string
  status: 'syncing' | 'uploaded' | 'error'
  error: string | null
  timestamp: number
}

export type ExternalEditStatus = 'watching' | 'syncing' | 'synced' | 'error'

/** A remote file staged locally and open in a desktop editor; each save is uploaded. */
export interface ExternalEditInfo {
  id: string
  session_id: string
  remote_path: string
  local_path: string
  filename: string
  last_synced_at: number
  status: ExternalEditStatus
  error: string | null
}

/** The payload of "external-edit:status": the same fields as the record. */
export type ExternalEditEvent = ExternalEditInfo

import { listen, type UnlistenFn } from '~/shell'
import type {
  DirWatcherPairing, DirWatcherSyncEvent, ExternalEditEvent, ExternalEditInfo, RemoteSearchQuery, RemoteSearchResultItem,
} from '~/types/liveSync'
import { call } from './commands'

// Remote search, folder pairings (directory watchers) and external edits: their commands
// and the two events that keep the pages' lists current.

export const DIR_WATCHER_EVENT = 'dir-watcher:event'
export const EXTERNAL_EDIT_EVENT = 'external-edit:status'

/** Searches a remote folder by name or content; rejects with the back end's error text. */
export function searchRemote(query: RemoteSearchQuery): Promise<RemoteSearchResultItem[]> {
  return call('sftp_search_remote', { query })
}

/** Asks the search running under the id to stop; it then answers the rows found so far. */
export async function cancelSearch(searchId: string): Promise<void> {
  await call('sftp_cancel_search', { searchId })
}

/** Pairs a local folder with a remote one; null patterns take the back end's defaults. */
export function startDirWatcher(sessionId: string, localDir: string, remoteDir: string, ignorePatterns: string[] | null): Promise<DirWatcherPairing> {
  return call('sftp_start_dir_watcher', { sessionId, localDir, remoteDir, ignorePatterns })
}

export async function stopDirWatcher(watcherId: string): Promise<void> {
  await call('sftp_stop_dir_watcher', { watcherId })
}

/** The pairings of one session, or of all sessions with null. */
export function listDirWatchers(sessionId: string | null): Promise<DirWatcherPairing[]> {
  return call('sftp_list_dir_watchers', { sessionId })
}

/** Pauses (false) or resumes (true) a pairing; answers it as it now is. */
export function toggleDirWatcher(watcherId: string, enabled: boolean): Promise<DirWatcherPairing> {
  return call('sftp_toggle_dir_watcher', { watcherId, enabled })
}

/** Stages a remote file, opens it in the editor (null: the default application) and uploads each save. */
export function startExternalEdit(sessionId: string, remotePath: string, preferredEditor: string | null): Promise<ExternalEditInfo> {
  return call('sftp_start_external_edit', { sessionId, remotePath, preferredEditor })
}

export async function stopExternalEdit(editId: string): Promise<void> {
  await call('sftp_stop_external_edit', { editId })
}

/** The live edits of one session, or of all sessions with null. */
export function listExternalEdits(sessionId: string | null): Promise<ExternalEditInfo[]> {
  return call('sftp_list_active_external_edits', { sessionId })
}

/** Uploads an edit's staged copy once more. */
export async function retryExternalEditUpload(editId: string): Promise<void> {
  await call('sftp_retry_external_edit_upload', { editId })
}

export function onDirWatcherEvent(handler: (event: DirWatcherSyncEvent) => void): Promise<UnlistenFn> {
  return listen<DirWatcherSyncEvent>(DIR_WATCHER_EVENT, (event) => handler(event.payload))
}

export function onExternalEditEvent(handler: (event: ExternalEditEvent) => void): Promise<UnlistenFn> {
  return listen<ExternalEditEvent>(EXTERNAL_EDIT_EVENT, (event) => handler(event.payload))
}

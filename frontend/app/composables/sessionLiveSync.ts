import { useDirWatcherStore } from '~/stores/dirWatcher'
import { useExternalEditStore } from '~/stores/externalEdit'
import type { SessionLiveSync } from '~/utils/sessionNotices'

/**
 * The folder pairings and external edits the page knows of a session. Read before the
 * session goes: the back end stops them with it, and lists them no more.
 */
export function sessionLiveSync(sessionId: string): SessionLiveSync {
  return {
    pairings: useDirWatcherStore().pairings.filter((pairing) => pairing.session_id === sessionId),
    edits: useExternalEditStore().activeEdits.filter((edit) => edit.session_id === sessionId),
  }
}

/** The back end ended a session's folder pairings and edits: the lists are read again. */
export function reloadLiveSyncLists() {
  void useDirWatcherStore().loadPairings()
  void useExternalEditStore().loadActiveEdits()
}

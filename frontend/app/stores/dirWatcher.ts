import { defineStore } from 'pinia'
import { ref } from 'vue'
import { DIR_WATCHER_EVENT, listDirWatchers, onDirWatcherEvent, startDirWatcher, stopDirWatcher, toggleDirWatcher } from '~/api/liveSync'
import type { DirWatcherPairing, DirWatcherSyncEvent } from '~/types/liveSync'
import { replaceById, withListing } from '~/utils/liveSync/records'
import { subscriptionOnce } from '~/utils/liveSync/subscription'

/**
 * The folder pairings of the back end, kept current by "dir-watcher:event": the file
 * browser's dialog and the settings' developer tab list them and pause, resume and
 * remove them here.
 */
export const useDirWatcherStore = defineStore('dirWatcher', () => {
  const pairings = ref<DirWatcherPairing[]>([])
  const lastSyncEvent = ref<DirWatcherSyncEvent | null>(null)

  /** Mirrors what the back end records for the event's pairing; "syncing" exists only here. */
  function onEvent(event: DirWatcherSyncEvent) {
    lastSyncEvent.value = event
    const pairing = pairings.value.find((candidate) => candidate.id === event.watcher_id)
    if (!pairing) return
    if (event.status === 'uploaded') {
      pairing.files_uploaded += 1
      pairing.last_synced_file = event.filename
      pairing.last_sync_time = event.timestamp
      pairing.status = 'watching'
      pairing.error = null
    } else if (event.status === 'error') {
      pairing.status = 'error'
      pairing.error = event.error || 'Upload failed'
    } else if (event.status === 'syncing') {
      pairing.status = 'syncing'
    }
  }

  const attach = subscriptionOnce(DIR_WATCHER_EVENT, () => onDirWatcherEvent(onEvent))

  /** Subscribes once, then lists everything (also when subscribing failed). */
  async function init() {
    if (await attach()) await loadPairings()
  }

  /**
   * The pairings of one session, which replace that session's in the list, or all of them,
   * which replace the list: the list knows every session's pairings, so that the page can
   * name those that stop with a session.
   */
  async function loadPairings(sessionId?: string | null) {
    try {
      const listed = await listDirWatchers(sessionId || null)
      pairings.value = withListing(pairings.value, sessionId, listed)
    } catch (error) {
      console.error('Failed to list dir watchers:', error)
    }
  }

  /** Starts a pairing (or answers the one that exists for the same folders); a refusal goes to the caller. */
  async function startWatcher(sessionId: string, localDir: string, remoteDir: string, ignorePatterns?: string[] | null) {
    const pairing = await startDirWatcher(sessionId, localDir, remoteDir, ignorePatterns ?? null)
    pairings.value = replaceById(pairings.value, pairing, true)
    return pairing
  }

  async function stopWatcher(id: string) {
    try {
      await stopDirWatcher(id)
      pairings.value = pairings.value.filter((pairing) => pairing.id !== id)
    } catch (error) {
      console.error('Failed to stop dir watcher:', error)
    }
  }

  /** Pauses or resumes; answers the pairing as the back end now has it, or null when refused. */
  async function toggleWatcher(id: string, enabled: boolean): Promise<DirWatcherPairing | null> {
    try {
      const pairing = await toggleDirWatcher(id, enabled)
      pairings.value = replaceById(pairings.value, pairing, false)
      return pairing
    } catch (error) {
      console.error('Failed to toggle dir watcher:', error)
      return null
    }
  }

  return { pairings, lastSyncEvent, init, loadPairings, startWatcher, stopWatcher, toggleWatcher }
})

export type DirWatcherStore = ReturnType<typeof useDirWatcherStore>

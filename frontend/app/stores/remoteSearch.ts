import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { cancelSearch, searchRemote } from '~/api/liveSync'
import type { RemoteSearchQuery, RemoteSearchResultItem } from '~/types/liveSync'
import { errorMessage } from '~/utils/files/errors'
import { newSearchId } from '~/utils/liveSync/search'

export type SearchType = RemoteSearchQuery['search_type']
/** What the search dialog shows: nothing yet, a search waiting, its rows, its failure, or a stop. */
export type SearchPhase = 'idle' | 'running' | 'answered' | 'failed' | 'stopped'

export const SEARCH_DEPTHS = [3, 6, 10] as const
export const SEARCH_MAX_RESULTS = 200

/**
 * The search dialog's state: its fields (kept from one opening to the next), the search
 * that runs, and what the last one answered. A stopped search still answers with what it
 * found before it stopped: that late answer fills the list while the dialog shows the stop.
 * The answer of a search that a newer one replaced, or that the dialog was opened again
 * over, is dropped, so it can neither fill the list of a later search nor end its running state.
 */
export const useRemoteSearchStore = defineStore('remoteSearch', () => {
  const searchText = ref('')
  const searchType = ref<SearchType>('filename')
  const matchCase = ref(false)
  const depth = ref<number>(6)
  const baseFolder = ref('/')
  const running = ref(false)
  const stopping = ref(false)
  const stopped = ref(false)
  const currentSearchId = ref<string | null>(null)
  const results = ref<RemoteSearchResultItem[]>([])
  const error = ref<string | null>(null)
  const elapsed = ref<number | null>(null)
  /** The stopped search whose late answer still counts, and whether it has come. */
  let stoppedSearchId: string | null = null
  const awaitingStoppedAnswer = ref(false)

  const phase = computed<SearchPhase>(() => {
    if (running.value) return 'running'
    if (error.value !== null) return 'failed'
    if (stopped.value) return 'stopped'
    return elapsed.value === null ? 'idle' : 'answered'
  })

  /** The dialog opens on a folder: the fields stay, the last outcome goes. */
  function open(folder: string | null | undefined) {
    baseFolder.value = folder || '/'
    results.value = []
    error.value = null
    elapsed.value = null
    stopped.value = false
    forgetStopped()
  }

  function forgetStopped() {
    stoppedSearchId = null
    awaitingStoppedAnswer.value = false
  }

  async function start(sessionId: string | null | undefined) {
    const text = searchText.value.trim()
    if (!text || !sessionId || running.value) return
    const id = newSearchId()
    currentSearchId.value = id
    running.value = true
    stopping.value = false
    stopped.value = false
    forgetStopped()
    error.value = null
    results.value = []
    elapsed.value = null
    const started = performance.now()
    const query: RemoteSearchQuery = {
      search_id: id,
      session_id: sessionId,
      base_path: baseFolder.value,
      query: text,
      search_type: searchType.value,
      case_sensitive: matchCase.value,
      max_depth: depth.value,
      max_results: SEARCH_MAX_RESULTS,
    }
    try {
      const answer = await searchRemote(query)
      const late = stoppedSearchId === id
      if (currentSearchId.value !== id && !late) return
      if (late) forgetStopped()
      results.value = answer
      elapsed.value = Math.round(performance.now() - started)
    } catch (caught) {
      // A stopped search's failure is not shown: the user ended it.
      if (stoppedSearchId === id) forgetStopped()
      if (currentSearchId.value !== id) return
      console.error('Remote search error:', caught)
      error.value = errorMessage(caught)
    } finally {
      if (currentSearchId.value === id) {
        running.value = false
        stopping.value = false
        currentSearchId.value = null
      }
    }
  }

  /** Stops the running search at once; the back end is asked to end it. */
  async function stop() {
    if (!running.value) return
    stopping.value = true
    stopped.value = true
    running.value = false
    const id = currentSearchId.value
    currentSearchId.value = null
    stoppedSearchId = id
    awaitingStoppedAnswer.value = !!id
    if (id) {
      try {
        await cancelSearch(id)
      } catch (caught) {
        console.warn('Failed to cancel search:', caught)
      }
    }
    stopping.value = false
  }

  /** The dialog goes away: a running search is cancelled without waiting. */
  function abandon() {
    const id = currentSearchId.value
    if (!running.value || !id) return
    running.value = false
    currentSearchId.value = null
    cancelSearch(id).catch(() => {})
  }

  return {
    searchText, searchType, matchCase, depth, baseFolder, running, stopping, stopped, currentSearchId,
    results, error, elapsed, awaitingStoppedAnswer, phase, open, start, stop, abandon,
  }
})

export type RemoteSearchStore = ReturnType<typeof useRemoteSearchStore>

import { computed, ref, toRaw, watch, type Ref } from 'vue'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import { compareListings, compareRowStyle, type CompareCriteria, type CompareInfo } from '~/utils/files/comparison'

/**
 * The comparison of the local folder with the remote one: only while the tab has a
 * session and the left pane shows the local disk.
 */
export function useComparison(deps: { sftp: SftpStore; sessionId: () => string | undefined; leftSessionId: Ref<string | null> }) {
  const { sftp } = deps
  const isComparing = ref(false)
  const compareCriteria = ref<CompareCriteria>('size_and_time')
  const hideIdenticalFiles = ref(false)
  const comparisonResult = computed(() => (isComparing.value && deps.sessionId()
    ? compareListings(toRaw(sftp.localFiles), toRaw(sftp.remoteFiles), compareCriteria.value)
    : null))

  watch(deps.leftSessionId, (id) => { if (id) isComparing.value = false })

  function toggleComparison() {
    if (!deps.sessionId()) return
    if (deps.leftSessionId.value) { isComparing.value = false; return }
    isComparing.value = !isComparing.value
  }

  /** A pane's side of the comparison, by entry name; null while not comparing. */
  function mapOf(pane: PaneName): ReadonlyMap<string, CompareInfo> | null {
    const result = comparisonResult.value
    if (!result) return null
    return pane === 'local' ? result.localMap : result.remoteMap
  }

  /** The comparison map by which a pane's list keeps only the entries that differ; null while nothing is hidden. */
  function hidingMap(pane: PaneName): ReadonlyMap<string, CompareInfo> | null {
    return isComparing.value && hideIdenticalFiles.value ? mapOf(pane) : null
  }

  /** The colouring of an entry's row by its comparison status, or null. */
  function rowStyle(pane: PaneName, entry: BrowserEntry): Record<string, string> | null {
    const result = comparisonResult.value
    if (!isComparing.value || !result) return null
    return compareRowStyle((pane === 'local' ? result.localMap : result.remoteMap).get(entry.name), pane, result.stats.totalDiffs)
  }

  return { isComparing, compareCriteria, hideIdenticalFiles, comparisonResult, toggleComparison, mapOf, hidingMap, rowStyle }
}

export type Comparison = ReturnType<typeof useComparison>

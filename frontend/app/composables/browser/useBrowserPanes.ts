import { computed, reactive, ref, toRaw } from 'vue'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, FileSide, PaneName } from '~/types/files'
import { sortEntries } from '~/utils/files/format'
import { localParent, remoteParent } from '~/utils/files/paths'
import { emptySelection, selectedEntries, type PaneSelection } from '~/utils/files/selection'
import type { Comparison } from './useComparison'
import type { LeftSource } from './useLeftSource'
import type { PaneSort } from './usePaneSort'

export interface PaneFilter { shown: boolean; query: string }

export const otherPane = (pane: PaneName): PaneName => (pane === 'local' ? 'remote' : 'local')

/**
 * The two panes as the browser works on them: which one has the keyboard, each one's
 * selection and name filter, and what each lists (filtered and sorted), where it is and
 * on which session.
 */
export function useBrowserPanes(deps: {
  sftp: SftpStore
  sessionId: () => string | undefined
  left: LeftSource
  sort: PaneSort
  comparison: Comparison
}) {
  const { sftp, left, sort, comparison } = deps
  const activePane = ref<PaneName>(deps.sessionId() ? 'remote' : 'local')
  const selections = reactive<Record<PaneName, PaneSelection>>({ local: emptySelection(), remote: emptySelection() })
  const filters = reactive<Record<PaneName, PaneFilter>>({ local: { shown: false, query: '' }, remote: { shown: false, query: '' } })
  const showHiddenFiles = ref(false)

  /** The listing a pane shows before filtering: the left pane's own while it shows a session. */
  function listingOf(pane: PaneName): BrowserEntry[] {
    if (pane === 'remote') return sftp.remoteFiles
    return left.leftSessionId.value ? left.leftRemote.entries : sftp.localFiles
  }

  function paneList(pane: PaneName): BrowserEntry[] {
    // Plain records: a folder of 100,000 entries is filtered and sorted without reactive proxies.
    let list: BrowserEntry[] = toRaw(listingOf(pane))
    if (!showHiddenFiles.value) list = list.filter((entry) => !entry.name.startsWith('.'))
    const query = filters[pane].query.trim().toLowerCase()
    if (query) list = list.filter((entry) => entry.name.toLowerCase().includes(query))
    const differing = comparison.hidingMap(pane)
    if (differing) list = list.filter((entry) => { const status = differing.get(entry.name)?.status; return !!status && status !== 'identical' })
    return sortEntries(list, sort.sortOf(pane).key, sort.sortOf(pane).order)
  }
  const localList = computed(() => paneList('local'))
  const remoteList = computed(() => paneList('remote'))

  const listOf = (pane: PaneName) => (pane === 'local' ? localList.value : remoteList.value)
  const pathOf = (pane: PaneName) => (pane === 'local' ? (left.leftSessionId.value ? left.leftRemote.path : sftp.localPath) : sftp.remotePath)
  const parentOf = (pane: PaneName) => (pane === 'local' && !left.leftSessionId.value ? localParent(sftp.localPath) : remoteParent(pathOf(pane)))
  /** The session a pane works on: the right session, the left one in left-remote mode, or none for the local disk. */
  const sessionOf = (pane: PaneName) => (pane === 'remote' ? deps.sessionId() ?? null : left.leftSessionId.value)
  const selectedOf = (pane: PaneName) => selectedEntries(selections[pane], listOf(pane))
  /** The side a pane's files are on; null for the right pane without a session. */
  function sideOf(pane: PaneName): FileSide | null {
    const session = sessionOf(pane)
    if (pane === 'local' && !session) return sftp.resolvePane('local')
    return sftp.resolvePane('remote', session)
  }
  /** Whether copying from a pane leads anywhere, and whether the clipboard can be pasted into it now. */
  const canCopy = (pane: PaneName) => sftp.canCopy(sideOf(pane))
  const canPaste = (pane: PaneName) => sftp.canPaste(sideOf(pane))
  /** The store's pane name and session for an operation on a pane. */
  const opTarget = (pane: PaneName) => {
    const session = sessionOf(pane)
    return session ? { target: 'remote', session } : { target: 'local', session: null }
  }

  return {
    activePane, selections, filters, showHiddenFiles,
    listingOf, listOf, pathOf, parentOf, sessionOf, selectedOf, sideOf, canCopy, canPaste, opTarget,
  }
}

export type BrowserPanes = ReturnType<typeof useBrowserPanes>

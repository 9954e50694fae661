import type { Ref } from 'vue'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import { clickSelection, emptySelection, keyboardSelection, parentSelection } from '~/utils/files/selection'
import type { BrowserPanes } from './useBrowserPanes'
import type { PaneHandles } from './usePaneContext'

/** Selecting rows with the mouse and the keys; the store learns the right pane's (and the local pane's) current row. */
export function useSelection(deps: {
  sftp: SftpStore
  panes: BrowserPanes
  leftSessionId: Ref<string | null>
  handles: PaneHandles
  closeMenus: () => void
}) {
  const { sftp, panes } = deps
  const { activePane, selections, listOf, parentOf } = panes

  function setStoreSelected(pane: PaneName, path: string | null) {
    if (pane === 'local' && deps.leftSessionId.value) return
    if (pane === 'local') sftp.selectedLocalPath = path
    else sftp.selectedRemotePath = path
  }

  function rowClick(pane: PaneName, event: MouseEvent, entry: BrowserEntry, index: number) {
    deps.closeMenus()
    activePane.value = pane
    selections[pane] = clickSelection(selections[pane], listOf(pane), index, {
      shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey,
    })
    setStoreSelected(pane, entry.path)
  }

  function parentClick(pane: PaneName) {
    deps.closeMenus()
    activePane.value = pane
    selections[pane] = parentSelection()
    setStoreSelected(pane, parentOf(pane))
  }

  function emptyClick(pane: PaneName) {
    selections[pane] = emptySelection()
    activePane.value = pane
  }

  function selectAll(pane: PaneName) {
    selections[pane] = { paths: new Set(listOf(pane).map((entry) => entry.path)), lastIndex: 0, anchor: 0, parentSelected: false }
  }

  function clearSelection(pane: PaneName) {
    selections[pane] = emptySelection()
    setStoreSelected(pane, null)
  }

  /** Selects row `index` (-1: the parent row) as the keys do and scrolls it into view. */
  function applySelection(pane: PaneName, index: number, previous: number | null, extend: boolean) {
    const list = listOf(pane)
    selections[pane] = keyboardSelection(selections[pane], list, index, previous, extend)
    setStoreSelected(pane, index === -1 ? parentOf(pane) : list[index]?.path ?? null)
    void deps.handles[pane].value?.scrollToIndex(index)
  }

  function focusFirstItem(pane: PaneName) {
    if (!listOf(pane).length) return
    applySelection(pane, 0, null, false)
    ;(document.activeElement as HTMLElement | null)?.blur?.()
  }

  return { rowClick, parentClick, emptyClick, selectAll, clearSelection, applySelection, focusFirstItem }
}

export type Selection = ReturnType<typeof useSelection>

import { reactive } from 'vue'
import type { BrowserEntry, PaneName } from '~/types/files'
import { emptySelection } from '~/utils/files/selection'
import type { BrowserPanes } from './useBrowserPanes'
import type { PaneHandles } from './usePaneContext'

/** The context menu's place and target. What its entries do is `useMenuActions`. */
export function useContextMenu(deps: { panes: BrowserPanes; handles: PaneHandles }) {
  const { activePane, selections, listOf } = deps.panes
  const menu = reactive({ show: false, x: 0, y: 0, pane: 'remote' as PaneName, entry: null as BrowserEntry | null })

  /** Closes the context menu and the panes' dropdowns. */
  function closeMenus() {
    menu.show = false
    deps.handles.local.value?.closeAllDropdowns()
    deps.handles.remote.value?.closeAllDropdowns()
  }

  /** Opens the menu for an entry (selecting it unless it is selected already) or for the pane's empty space. */
  function openMenu(pane: PaneName, event: MouseEvent, entry: BrowserEntry | null) {
    activePane.value = pane
    if (entry) {
      if (!selections[pane].paths.has(entry.path)) {
        const index = listOf(pane).findIndex((item) => item.path === entry.path)
        selections[pane] = { paths: new Set([entry.path]), lastIndex: index, anchor: index, parentSelected: false }
      }
    } else {
      selections[pane] = emptySelection()
    }
    menu.x = Math.max(10, Math.min(event.clientX, window.innerWidth - 275))
    menu.y = Math.max(45, Math.min(event.clientY, window.innerHeight - 420))
    menu.pane = pane
    menu.entry = entry
    menu.show = true
  }

  return { menu, openMenu, closeMenus }
}

export type ContextMenu = ReturnType<typeof useContextMenu>

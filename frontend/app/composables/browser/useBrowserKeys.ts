import { nextTick } from 'vue'
import type { Keymaps } from '~/keymaps'
import type { PaneName } from '~/types/files'
import { escapeStep, isTypingTarget, resolveBrowserKey, type BrowserKeyAction } from '~/utils/files/keyboard'
import { currentRow, nextRow, type ListKey } from '~/utils/files/selection'
import { isTypeAheadKey, TypeAhead } from '~/utils/files/typeahead'
import { otherPane, type BrowserPanes } from './useBrowserPanes'
import type { BrowserDialogHost } from './useBrowserDialogs'
import type { Comparison } from './useComparison'
import type { Deletion } from './useDeletion'
import type { FileActions } from './useFileActions'
import type { Navigation } from './useNavigation'
import type { PaneHandles } from './usePaneContext'
import type { Selection } from './useSelection'
import type { BrowserTransfers } from './useTransfers'

/**
 * The browser's keys, on the window while its tab is shown: the shortcuts of the keymap,
 * moving through the list of the active pane, type-ahead, Enter and Escape; and the mouse's
 * back and forward buttons.
 */
export function useBrowserKeys(deps: {
  active: () => boolean
  sessionId: () => string | undefined
  keymaps: () => Keymaps
  anyDialogOpen: () => boolean
  panes: BrowserPanes
  handles: PaneHandles
  selection: Selection
  navigation: Navigation
  dialogs: BrowserDialogHost
  deletion: Deletion
  comparison: Comparison
  actions: FileActions
  refresh: (which: PaneName | 'both') => Promise<void>
  closeMenus: () => void
  transfers?: Pick<BrowserTransfers, 'transferCopy' | 'transferMove' | 'skipOpenConflict'>
}) {
  const { panes, selection, navigation, dialogs, comparison, actions } = deps
  const { activePane, filters, listOf, parentOf, selections } = panes
  const typeAhead = new TypeAhead()
  const handle = (pane: PaneName) => deps.handles[pane].value

  function toggleFilter(pane: PaneName) {
    filters[pane].shown = !filters[pane].shown
    if (!filters[pane].shown) filters[pane].query = ''
    else void nextTick(() => handle(pane)?.focusFilterInput())
  }

  function handleKeyNavigation(event: KeyboardEvent) {
    if (!deps.active() || isTypingTarget(event.target) || deps.anyDialogOpen()) return
    const pane = activePane.value
    const list = listOf(pane)
    const canGoUp = parentOf(pane) !== null
    if (!list.length && !canGoUp) return
    const current = currentRow(selections[pane], list)
    if (['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(event.key)) {
      event.preventDefault()
      typeAhead.clear()
      const next = nextRow(event.key as ListKey, current, list.length, canGoUp)
      if (next !== null) selection.applySelection(pane, next, current, event.shiftKey && (event.key === 'ArrowDown' || event.key === 'ArrowUp'))
      return
    }
    if (event.key === 'Enter') {
      event.preventDefault()
      typeAhead.clear()
      if (current === -1) void navigation.navigateUp(pane)
      else if (current !== null && list[current]) void navigation.openEntry(pane, list[current]!)
      return
    }
    if (isTypeAheadKey(event) && list.length) {
      const found = typeAhead.type(event.key, pane, list, current === -1 ? null : current)
      if (found !== null) {
        event.preventDefault()
        selection.applySelection(pane, found, null, false)
      }
    }
  }

  function runEscape() {
    const step = escapeStep({
      quickLookShown: dialogs.dialog.value?.name === 'quickLook', deleteConfirmShown: !!deps.deletion.deleteTarget.value,
      dialogOpen: deps.anyDialogOpen(), localFilterShown: filters.local.shown, localQuery: filters.local.query,
      remoteFilterShown: filters.remote.shown, remoteQuery: filters.remote.query,
      isComparing: comparison.isComparing.value, hideIdentical: comparison.hideIdenticalFiles.value,
    })
    switch (step) {
      case 'closeQuickLook': case 'closeDialogs': dialogs.closeDialog(); break
      case 'closeDeleteConfirm': deps.deletion.dismissConfirmation(); break
      case 'clearLocalQuery': filters.local.query = ''; break
      case 'clearRemoteQuery': filters.remote.query = ''; break
      case 'hideLocalFilter': filters.local.shown = false; break
      case 'hideRemoteFilter': filters.remote.shown = false; break
      case 'showIdentical': comparison.hideIdenticalFiles.value = false; break
      case 'stopComparing': comparison.isComparing.value = false; break
      case 'clearSelection':
        deps.closeMenus()
        deps.transfers?.skipOpenConflict()
        selection.clearSelection(activePane.value)
        break
    }
  }

  /** Runs a key's action; answers whether it was taken (the event then goes no further). */
  function runKeyAction(action: BrowserKeyAction, event: KeyboardEvent): boolean {
    const pane = activePane.value
    const selected = panes.selectedOf(pane)
    switch (action.kind) {
      case 'closeQuickLook': dialogs.closeDialog(); return true
      case 'blockedByQuickLook': return false
      case 'editPath': handle(pane)?.startEditPath(); return true
      case 'togglePane': activePane.value = deps.sessionId() ? otherPane(pane) : 'local'; return true
      case 'refresh': void deps.refresh(action.both ? 'both' : pane); return true
      case 'transferCopy': case 'transferMove':
        if (!deps.transfers || !selected.length || !deps.sessionId()) return false
        void (action.kind === 'transferCopy' ? deps.transfers.transferCopy(pane) : deps.transfers.transferMove(pane))
        return true
      case 'newFolder': if (!dialogs.has('newFolder')) return false; dialogs.openDialog('newFolder', pane); return true
      case 'navBack': void navigation.navigateHistory(pane, -1); return true
      case 'navForward': void navigation.navigateHistory(pane, 1); return true
      case 'navUp': if (parentOf(pane) === null) return false; void navigation.navigateUp(pane); return true
      case 'rename': if (!dialogs.has('rename')) return false; actions.renameSelected(); return true
      case 'delete': if (!selected.length) return false; deps.deletion.askDelete(pane, selected); return true
      case 'toggleComparison': comparison.toggleComparison(); return true
      case 'copy': if (!selected.length || !panes.canCopy(pane)) return false; actions.clipboardAction('copy', pane, selected); return true
      case 'cut': if (!selected.length) return false; actions.clipboardAction('cut', pane, selected); return true
      case 'paste': if (!panes.canPaste(pane)) return false; void actions.pasteInto(pane, null); return true
      case 'duplicate': if (selected.length !== 1) return false; void actions.duplicate(pane, selected[0]); return true
      case 'toggleFilter': toggleFilter(pane); return true
      case 'selectAll': selection.selectAll(pane); return true
      case 'quickLook': {
        if (!dialogs.has('quickLook')) return false
        const file = selected.find((entry) => !entry.is_dir) ?? listOf(pane).find((entry) => !entry.is_dir)
        if (!file) return false
        dialogs.openDialog('quickLook', pane, file)
        return true
      }
      case 'escape': runEscape(); return true
      case 'list': handleKeyNavigation(event); return false
    }
  }

  function onKeydown(event: KeyboardEvent) {
    if (!deps.active() || dialogs.dialog.value?.name === 'editor') return
    const action = resolveBrowserKey(event, {
      keymaps: deps.keymaps(), quickLookShown: dialogs.dialog.value?.name === 'quickLook',
      typing: isTypingTarget(event.target), dialogOpen: deps.anyDialogOpen(),
    })
    if (!action) return
    if (runKeyAction(action, event)) {
      event.preventDefault()
      event.stopPropagation()
    }
  }

  /** The mouse's back (3) and forward (4) buttons move the active pane through its history. */
  function onAuxClick(event: MouseEvent) {
    if (!deps.active() || deps.anyDialogOpen()) return
    if (event.button === 3) void navigation.navigateHistory(activePane.value, -1)
    if (event.button === 4) void navigation.navigateHistory(activePane.value, 1)
  }

  return { onKeydown, onAuxClick, toggleFilter, stop: () => typeAhead.clear() }
}

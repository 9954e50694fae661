import { wslDistributions } from '~/api/files'
import type { SftpStore } from '~/stores/sftp'
import type { useSettingsStore } from '~/stores/settings'
import type { BrowserEntry, PaneName } from '~/types/files'
import type { Bookmarks } from './useBookmarks'
import type { BrowserPanes } from './useBrowserPanes'
import type { BrowserDialogHost } from './useBrowserDialogs'
import type { Comparison } from './useComparison'
import type { LiveSync } from './useLiveSync'
import type { ContextMenu } from './useContextMenu'
import type { Deletion } from './useDeletion'
import type { FileActions } from './useFileActions'
import { useGitBadges } from './useGitBadges'
import type { LeftSource } from './useLeftSource'
import type { Navigation } from './useNavigation'
import type { PaneHistory } from './usePaneHistory'
import type { PaneActions, PaneContext, PaneView } from './usePaneContext'
import type { PaneSort } from './usePaneSort'
import type { Reconnect } from './useReconnect'
import type { Selection } from './useSelection'
import type { BrowserTransfers } from './useTransfers'

/** The context each pane reads: what it shows, from the browser's parts, and what its controls do. */
export function useBrowserPaneContexts(deps: {
  sftp: SftpStore
  settings: ReturnType<typeof useSettingsStore>
  sessionId: () => string | undefined
  panes: BrowserPanes
  left: LeftSource
  sort: PaneSort
  history: PaneHistory
  bookmarks: Bookmarks
  comparison: Comparison
  reconnect: Reconnect
  menu: ContextMenu
  selection: Selection
  navigation: Navigation
  dialogs: BrowserDialogHost
  actions: FileActions
  deletion: Deletion
  transfers: Pick<BrowserTransfers, 'upload' | 'download'>
  liveSync: Pick<LiveSync, 'openSearch' | 'openWatcher'>
  refresh: (pane: PaneName) => Promise<void>
  toggleFilter: (pane: PaneName) => void
}): Record<PaneName, PaneContext> {
  const { sftp, settings, panes, left, sort, history, bookmarks, comparison, selection, navigation } = deps
  const gitBadgeOf = useGitBadges(sftp)

  function viewOf(pane: PaneName): PaneView {
    const remote = pane === 'remote'
    const leftRemoteMode = () => pane === 'local' && !!left.leftSessionId.value
    const gitBadge = gitBadgeOf(pane)
    return {
      get kind() { return leftRemoteMode() ? 'remote' : pane },
      get isLeftPane() { return leftRemoteMode() },
      get sources() {
        const sessions = left.sessionSources.value
        if (remote) return sessions.length > 1 ? sessions : []
        return sessions.length ? [{ id: 'local', label: 'Local Files' }, ...sessions] : []
      },
      get currentSource() { return remote ? deps.sessionId() ?? '' : left.leftSource.value },
      get active() { return panes.activePane.value === pane },
      get hasSession() { return remote ? !!deps.sessionId() : true },
      get sessionTools() { return !!deps.sessionId() },
      get offerReconnect() { return remote ? deps.reconnect.remoteErrorUnhealthy.value : true },
      get sourceLabel() { return remote ? left.remoteLabel.value : leftRemoteMode() ? left.tabLabel(left.leftSessionId.value) : 'Local Files' },
      get entries() { return panes.listOf(pane) },
      get totalCount() { return panes.listingOf(pane).length },
      get selectedPaths() { return panes.selections[pane].paths },
      get sortBy() { return sort.sortOf(pane).key },
      get sortOrder() { return sort.sortOf(pane).order },
      get showFilter() { return panes.filters[pane].shown },
      get searchQuery() { return panes.filters[pane].query },
      get showHiddenFiles() { return panes.showHiddenFiles.value },
      get canNavigateUp() { return panes.parentOf(pane) !== null },
      get canNavigateBack() { return history.canGoBack(pane) },
      get canNavigateForward() { return history.canGoForward(pane) },
      get isParentSelected() { return panes.selections[pane].parentSelected },
      get currentPath() { return panes.pathOf(pane) },
      get isLoading() {
        if (remote) return sftp.isLoadingRemote
        return leftRemoteMode() ? left.leftRemote.loading && !left.leftRemote.entries.length : sftp.isLoadingLocal
      },
      get isRefreshing() { return remote ? sftp.isBackgroundRefreshingRemote : leftRemoteMode() ? left.leftRemote.loading : sftp.isBackgroundRefreshingLocal },
      get error() { return remote ? sftp.remoteError : leftRemoteMode() ? left.leftRemote.error : sftp.localError },
      get compareDisabled() { return !!left.leftSessionId.value },
      get isComparing() { return comparison.isComparing.value },
      get hideIdenticalFiles() { return comparison.hideIdenticalFiles.value },
      get comparisonMap() { return comparison.mapOf(pane) },
      get bookmarks() { return bookmarks.bookmarksOf(pane) },
      get gitStatus() { return remote ? sftp.remoteGitStatus : leftRemoteMode() ? null : sftp.localGitStatus },
      get fontFamily() { return settings.browserFontFamily },
      get fontSize() { return settings.browserFontSize },
      get density() { return settings.browserRowDensity },
      get isSynchronized() { return !!sftp.isSynchronizedBrowsing },
      rowStyle(entry: BrowserEntry): Record<string, string> {
        if (panes.selections[pane].paths.has(entry.path)) {
          return { background: 'var(--color-bg-hover)', borderLeft: `3px solid var(${pane === 'local' ? '--color-accent' : '--color-accent-secondary'})`, color: 'var(--color-text-main)' }
        }
        const style = comparison.rowStyle(pane, entry)
        return style ? { borderLeft: '3px solid transparent', ...style } : { borderLeft: '3px solid transparent' }
      },
      gitBadge,
      dirSize: (entry: BrowserEntry) => sftp.measuredDirSize(panes.sideOf(pane), entry.path),
    }
  }

  function actionsOf(pane: PaneName): PaneActions {
    const { filters } = panes
    return {
      selectPane: () => { panes.activePane.value = pane },
      emptyClick: () => selection.emptyClick(pane),
      rowClick: (event, entry, index) => selection.rowClick(pane, event, entry, index),
      openEntry: (entry) => void navigation.openEntry(pane, entry),
      parentClick: () => selection.parentClick(pane),
      contextMenu: (event, entry) => deps.menu.openMenu(pane, event, entry),
      closeContextMenu: () => deps.menu.closeMenus(),
      navigateUp: () => void navigation.navigateUp(pane),
      navigateBack: () => void navigation.navigateHistory(pane, -1),
      navigateForward: () => void navigation.navigateHistory(pane, 1),
      navigateTo: (path) => void navigation.openFolder(pane, path),
      copyPath: (path) => void deps.actions.copyText(path),
      refresh: () => void deps.refresh(pane),
      newFile: () => deps.dialogs.openDialog('newFile', pane),
      newFolder: () => deps.dialogs.openDialog('newFolder', pane),
      sort: (key) => sort.sortBy(pane, key),
      toggleFilter: () => deps.toggleFilter(pane),
      toggleComparison: () => comparison.toggleComparison(),
      toggleSynchronized: () => sftp.toggleSynchronizedBrowsing(),
      setSearchQuery: (query) => { filters[pane].query = query },
      setShowFilter: (shown) => { filters[pane].shown = shown },
      setShowHiddenFiles: (shown) => { panes.showHiddenFiles.value = shown },
      filterEscape: () => {
        if (filters[pane].query) filters[pane].query = ''
        else filters[pane].shown = false
      },
      focusFirstItem: () => selection.focusFirstItem(pane),
      toggleBookmark: (path) => bookmarks.toggle(pane, path),
      batchDelete: (entries) => deps.deletion.askDelete(pane, entries),
      transferSelection: (entries) => void (pane === 'local' ? deps.transfers.upload(entries) : deps.transfers.download(entries)),
      openSearch: () => deps.liveSync.openSearch(pane),
      openDirWatcher: () => deps.liveSync.openWatcher(),
      openSettings: () => settings.openSettings(),
      listWslDistributions: async () => {
        try {
          return await wslDistributions()
        } catch (error) {
          console.error('Failed to get WSL distros:', error)
          return []
        }
      },
      reconnect: () => void (pane === 'local' && left.leftSessionId.value ? left.listLeftRemote() : deps.reconnect.askReconnect()),
      permissions: (entry) => deps.dialogs.openDialog('permissions', pane, entry),
      switchSource: (source) => (pane === 'local' ? navigation.switchLeftSource(source) : navigation.switchRightSource(source)),
    }
  }

  return {
    local: { pane: 'local', view: viewOf('local'), actions: actionsOf('local') },
    remote: { pane: 'remote', view: viewOf('remote'), actions: actionsOf('remote') },
  }
}

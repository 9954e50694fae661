import { inject, provide, type InjectionKey, type Ref } from 'vue'
import type { GitRepoStatus, BrowserEntry, PaneName, SortKey, SortOrder } from '~/types/files'
import type { CompareInfo } from '~/utils/files/comparison'
import type { PaneDragDrop } from './useSftpDragDrop'

/** What a pane shows. Every member reads the browser's state when read, so a render that reads it follows it. */
export interface PaneView {
  /** "remote" for the right pane and for the left pane while it shows a session. */
  readonly kind: PaneName
  /** The left pane showing a session. */
  readonly isLeftPane: boolean
  /** The sources the pane can switch to (none: no switching). */
  readonly sources: readonly { id: string; label: string }[]
  readonly currentSource: string
  /** This pane has the keyboard. */
  readonly active: boolean
  readonly hasSession: boolean
  /** Whether the tools that work on both panes at once (comparison, synchronized browsing) apply: the tab has a session. */
  readonly sessionTools: boolean
  /** Whether a listing failure offers to reconnect beside Retry. */
  readonly offerReconnect: boolean
  readonly sourceLabel: string
  /** The entries shown, filtered and sorted. */
  readonly entries: readonly BrowserEntry[]
  /** The entries of the folder before filtering. */
  readonly totalCount: number
  readonly selectedPaths: ReadonlySet<string>
  readonly sortBy: SortKey
  readonly sortOrder: SortOrder
  readonly showFilter: boolean
  readonly searchQuery: string
  readonly showHiddenFiles: boolean
  readonly canNavigateUp: boolean
  readonly canNavigateBack: boolean
  readonly canNavigateForward: boolean
  readonly isParentSelected: boolean
  readonly currentPath: string
  readonly isLoading: boolean
  readonly isRefreshing: boolean
  readonly error: string | null
  readonly compareDisabled: boolean
  readonly isComparing: boolean
  readonly hideIdenticalFiles: boolean
  readonly comparisonMap: ReadonlyMap<string, CompareInfo> | null
  readonly bookmarks: readonly string[]
  readonly gitStatus: GitRepoStatus | null
  readonly fontFamily: string
  readonly fontSize: number
  readonly density: string
  readonly isSynchronized: boolean
  rowStyle(entry: BrowserEntry): Record<string, string> | null
  /** The entry's git badge status ("modified", "has-changes", ...), or null. */
  gitBadge(entry: BrowserEntry): string | null
  /** A folder's measured size, when it was measured. */
  dirSize(entry: BrowserEntry): number | undefined
}

/** What a pane asks the browser to do. */
export interface PaneActions {
  selectPane(): void
  emptyClick(): void
  rowClick(event: MouseEvent, entry: BrowserEntry, index: number): void
  /** A double click on a row: opens the folder, follows the link, or opens the file. */
  openEntry(entry: BrowserEntry): void
  parentClick(): void
  contextMenu(event: MouseEvent, entry: BrowserEntry | null): void
  closeContextMenu(): void
  navigateUp(): void
  navigateBack(): void
  navigateForward(): void
  navigateTo(path: string): void
  copyPath(path: string): void
  refresh(): void
  newFile(): void
  newFolder(): void
  sort(key: SortKey): void
  toggleFilter(): void
  toggleComparison(): void
  toggleSynchronized(): void
  setSearchQuery(query: string): void
  setShowFilter(shown: boolean): void
  setShowHiddenFiles(shown: boolean): void
  /** Escape in the filter field: clears the query, or closes the field when it is empty. */
  filterEscape(): void
  focusFirstItem(): void
  /** Toggles a bookmark; null: the pane's own folder. */
  toggleBookmark(path: string | null): void
  batchDelete(entries: BrowserEntry[]): void
  /** The selection to the other pane: an upload, a download, or a transfer between two sessions. */
  transferSelection(entries: BrowserEntry[]): void
  /** The remote search on the pane's session, from its folder. */
  openSearch(): void
  /** The folder-pairing dialog on the local folder and the session's folder. */
  openDirWatcher(): void
  openSettings(): void
  /** The WSL distributions of this system (none where there is no WSL). */
  listWslDistributions(): Promise<string[]>
  reconnect(): void
  permissions(entry: BrowserEntry): void
  switchSource(source: string): void
}

/**
 * One pane's view of the browser. Drag and drop adds the pane's drop target to the view
 * and its drag and drop handlers to the actions.
 */
export interface PaneContext {
  readonly pane: PaneName
  readonly view: PaneView
  readonly actions: PaneActions
  readonly drag?: PaneDragDrop
}

/** What the browser calls on a mounted pane. */
export interface PaneHandle {
  /** Brings row `index` (-1: the parent row) into view. */
  scrollToIndex(index: number): Promise<void>
  startEditPath(): void
  focusFilterInput(): void
  closeAllDropdowns(): void
}

/** The browser's references to its mounted panes. */
export type PaneHandles = Record<PaneName, Ref<PaneHandle | null>>

/** Provided by the browser: the context of each of its panes. */
export const BROWSER_PANES: InjectionKey<(pane: PaneName) => PaneContext> = Symbol('browser panes')
/** Provided by a pane to its parts. */
export const PANE_CONTEXT: InjectionKey<PaneContext> = Symbol('pane context')

export function provideBrowserPanes(contexts: Record<PaneName, PaneContext>) {
  provide(BROWSER_PANES, (pane) => contexts[pane])
}

/** In a pane: its context from the browser, handed on to the pane's parts. */
export function providePaneContext(pane: PaneName): PaneContext {
  const contextOf = inject(BROWSER_PANES, null)
  if (!contextOf) throw new Error('A file pane needs the browser around it')
  const context = contextOf(pane)
  provide(PANE_CONTEXT, context)
  return context
}

/** In a part of a pane: the pane's context. */
export function usePaneContext(): PaneContext {
  const context = inject(PANE_CONTEXT, null)
  if (!context) throw new Error('A pane part needs its pane around it')
  return context
}

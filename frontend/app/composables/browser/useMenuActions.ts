import { computed } from 'vue'
import { openInDefaultApp } from '~/api/files'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import type { MenuContext } from '~/utils/files/contextMenu'
import type { Bookmarks } from './useBookmarks'
import type { BrowserPanes } from './useBrowserPanes'
import { unavailableEntries, type BrowserDialogHost } from './useBrowserDialogs'
import type { Comparison } from './useComparison'
import type { ContextMenu } from './useContextMenu'
import type { Deletion } from './useDeletion'
import type { FileActions } from './useFileActions'
import type { LeftSource } from './useLeftSource'
import type { LiveSync } from './useLiveSync'
import type { Navigation } from './useNavigation'
import type { Selection } from './useSelection'
import type { BrowserTransfers } from './useTransfers'

/** What the context menu offers (its context) and what its entries do. */
export function useMenuActions(deps: {
  sftp: SftpStore
  sessionId: () => string | undefined
  menu: ContextMenu
  panes: BrowserPanes
  left: LeftSource
  bookmarks: Bookmarks
  comparison: Comparison
  dialogs: BrowserDialogHost
  navigation: Navigation
  selection: Selection
  actions: FileActions
  deletion: Deletion
  refresh: (pane: PaneName) => Promise<void>
  liveSync: LiveSync
  openTerminal: (path: string, sessionId: string | undefined) => void
  transfers?: Pick<BrowserTransfers, 'upload' | 'download'>
}) {
  const { sftp, panes, left, bookmarks, comparison, dialogs, actions } = deps
  const { menu } = deps.menu

  const context = computed<MenuContext>(() => ({
    pane: menu.pane,
    sessionId: deps.sessionId() ?? null,
    leftSessionId: left.leftSessionId.value,
    isLeftPaneRemote: !!left.leftSessionId.value,
    selectedLocalFiles: panes.selectedOf('local'),
    selectedRemoteFiles: panes.selectedOf('remote'),
    localBookmarks: bookmarks.bookmarksOf('local'),
    remoteBookmarks: bookmarks.bookmarks.remote,
    currentLocalPath: panes.pathOf('local'),
    currentRemotePath: sftp.remotePath,
    isComparing: comparison.isComparing.value,
    clipboardCount: sftp.clipboard?.files.length ?? 0,
    canPaste: panes.canPaste(menu.pane),
    canTransfer: !!deps.transfers && !!deps.sessionId(),
    unavailable: panes.canCopy(menu.pane) ? unavailableEntries() : new Set([...unavailableEntries(), 'copy']),
  }))

  /** A menu entry's event with its arguments; most name the pane first. */
  function run(name: string, args: unknown[]) {
    const [a, b] = args as [unknown, unknown]
    const pane = (typeof a === 'string' && (a === 'local' || a === 'remote') ? a : menu.pane) as PaneName
    const open = dialogs.openDialog
    switch (name) {
      case 'newFolder': return open('newFolder', pane)
      case 'newFile': return open('newFile', pane)
      case 'newSymlink': return open('symlink', pane, (b as BrowserEntry) ?? null)
      case 'rename': return open('rename', pane, b as BrowserEntry)
      case 'edit': return open('editor', pane, b as BrowserEntry)
      case 'quickLook': return open('quickLook', pane, b as BrowserEntry)
      case 'permissions': return open('permissions', menu.pane, a as BrowserEntry)
      case 'calculateChecksum': return open('checksum', pane, b as BrowserEntry)
      case 'compress': return open('compress', pane, null, panes.selectedOf(pane))
      case 'extractToFolder': return open('extract', pane, b as BrowserEntry)
      case 'extractHere': return void actions.extractHere(pane, b as BrowserEntry)
      case 'followSymlink': return void deps.navigation.openEntry(pane, b as BrowserEntry)
      case 'openInTerminal': return deps.openTerminal((a as string) || panes.pathOf(menu.pane), panes.sessionOf(menu.pane) ?? deps.sessionId())
      case 'openInDefaultApp': return void openInDefaultApp(a as string).catch((error) => console.error(error))
      case 'copyPath': return void actions.copyText(a as string)
      case 'toggleBookmark': return bookmarks.toggle(pane, b as string)
      case 'toggleComparison': return comparison.toggleComparison()
      case 'selectAll': return deps.selection.selectAll(pane)
      case 'refresh': return void deps.refresh(pane)
      case 'copy': case 'cut': return actions.clipboardAction(name, pane, b as BrowserEntry[])
      case 'paste': return void actions.pasteInto(pane, (b as string) ?? null)
      case 'duplicate': return void actions.duplicate(pane, b as BrowserEntry)
      case 'calculateDirSize': return void actions.calculateDirSize(pane, b as string)
      case 'batchUpload': return void deps.transfers?.upload(a as BrowserEntry[])
      case 'batchDownload': return void deps.transfers?.download(a as BrowserEntry[])
      case 'batchDeleteLocal': return deps.deletion.askDelete('local', a as BrowserEntry[])
      case 'batchDeleteRemote': return deps.deletion.askDelete('remote', a as BrowserEntry[])
      case 'searchRemote': return deps.liveSync.openSearch(menu.pane, a as string)
      case 'pairFolder': return deps.liveSync.openWatcher(a as string)
      case 'openInExternalEditor': return void deps.liveSync.openInExternalEditor(menu.pane, a as BrowserEntry)
    }
  }

  return { context, run }
}

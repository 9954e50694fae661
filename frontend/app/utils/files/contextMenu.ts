import type { BrowserEntry, PaneName } from '~/types/files'

export interface MenuItem {
  id: string
  label: string
  hint?: string
  event: string
  args: unknown[]
  separatorBefore?: boolean
  disabled?: boolean
  tooltip?: string
  badge?: string
}

export interface MenuContext {
  pane: PaneName
  sessionId: string | null
  leftSessionId: string | null
  isLeftPaneRemote: boolean
  selectedLocalFiles: readonly BrowserEntry[]
  selectedRemoteFiles: readonly BrowserEntry[]
  localBookmarks: readonly string[]
  remoteBookmarks: readonly string[]
  currentLocalPath: string
  currentRemotePath: string
  isComparing: boolean
  /** Entries on the file clipboard (0: none). */
  clipboardCount: number
  /** Whether the clipboard can be pasted into this pane now. */
  canPaste: boolean
  /** Whether transfers between panes are available. */
  canTransfer: boolean
  /** Entries whose dialog or service is not available (by item id). */
  unavailable?: ReadonlySet<string>
}

const ARCHIVE = /\.(zip|tar|gz|tgz|tar\.gz|tar\.bz2|tbz2|bz2|tar\.xz|txz|xz|7z)$/i

export function isArchiveName(name: string): boolean {
  return ARCHIVE.test(name)
}

export function isRemoteMenu(context: MenuContext): boolean {
  return context.pane === 'remote' || context.isLeftPaneRemote
}

export function menuSession(context: MenuContext): string | null {
  if (context.pane === 'local') return context.isLeftPaneRemote ? (context.leftSessionId || context.sessionId) : null
  return context.sessionId
}

function lastPart(folder: string): string {
  if (!folder) return 'Root'
  if (folder === '/' || folder === 'C:/' || folder === 'C:\\') return folder
  const parts = folder.replace(/\\/g, '/').split('/').filter(Boolean)
  return parts[parts.length - 1] ?? folder
}

export function menuHeader(context: MenuContext): { icon: 'server' | 'laptop'; title: string; subtitle: string } {
  const remote = isRemoteMenu(context)
  const selection = context.pane === 'local' ? context.selectedLocalFiles : context.selectedRemoteFiles
  const folder = context.pane === 'local' ? context.currentLocalPath : context.currentRemotePath
  const icon = remote ? 'server' : 'laptop'
  if (!selection.length) return { icon, title: lastPart(folder), subtitle: remote ? 'Remote Folder' : 'Local Folder' }
  if (selection.length === 1) {
    const entry = selection[0]!
    return { icon, title: entry.name || '1 item', subtitle: entry.is_symlink ? 'Symlink' : entry.is_dir ? 'Directory' : 'File' }
  }
  return { icon, title: `${selection.length} items selected`, subtitle: 'Selection' }
}

function clipboardLabel(count: number): string {
  return `(${count} item${count > 1 ? 's' : ''})`
}

/** The entries of the right-click menu, in order. */
export function menuItems(context: MenuContext): MenuItem[] {
  const items = allMenuItems(context)
  const unavailable = context.unavailable
  if (!unavailable?.size) return items
  const kept: MenuItem[] = []
  let separator = false
  for (const item of items) {
    separator ||= !!item.separatorBefore
    if (unavailable.has(item.id)) continue
    kept.push({ ...item, separatorBefore: separator && kept.length > 0 })
    separator = false
  }
  return kept
}

function allMenuItems(context: MenuContext): MenuItem[] {
  const remote = isRemoteMenu(context)
  const pane = context.pane
  const selection = pane === 'local' ? context.selectedLocalFiles : context.selectedRemoteFiles
  const folder = pane === 'local' ? context.currentLocalPath : context.currentRemotePath
  const session = menuSession(context)
  const one = selection.length === 1 ? selection[0]! : null
  const many = selection.length > 1 ? ` (${selection.length} items)` : ''
  const bookmarks = pane === 'local' ? context.localBookmarks : context.remoteBookmarks
  const items: MenuItem[] = []
  let pendingSeparator = false
  const add = (item: MenuItem, when = true) => {
    if (!when) return
    if (pendingSeparator && items.length) item.separatorBefore = true
    pendingSeparator = false
    items.push(item)
  }
  const separator = () => { pendingSeparator = true }
  const paste = (withFolder: boolean) => {
    const target = withFolder ? one?.path ?? null : null
    const label = withFolder ? `Paste into Folder ${clipboardLabel(context.clipboardCount)}` : `Paste ${clipboardLabel(context.clipboardCount)}`
    add({ id: 'paste', label, hint: 'Ctrl+V', event: 'paste', args: [pane, target] }, context.clipboardCount > 0 && context.canPaste)
  }

  if (remote) {
    const s = !!session
    if (selection.length) {
      const label = pane === 'local' ? 'Transfer to Remote Server' : context.isLeftPaneRemote ? 'Transfer to Left Server' : 'Download'
      add({ id: 'transfer', label: label + many, event: pane === 'local' ? 'batchUpload' : 'batchDownload', args: [[...selection]] }, s && context.canTransfer)
      add({ id: 'followSymlink', label: 'Follow Symlink', hint: 'Enter', event: 'followSymlink', args: [pane, one] }, s && !!one?.is_symlink)
      add({ id: 'quickLook', label: 'Quick Look', hint: 'Space', event: 'quickLook', args: [pane, one] }, s && !!one && !one.is_dir)
      add({ id: 'edit', label: 'View / Edit (Built-in)', event: 'edit', args: [pane, one] }, s && !!one && !one.is_dir)
      add({
        id: 'external', label: 'External Editor', badge: ' Live Sync ', event: 'openInExternalEditor', args: [one],
        tooltip: 'Open in external editor (VS Code / system default) with live auto-upload on save',
      }, s && !!one && !one.is_dir)
      add({ id: 'permissions', label: 'Permissions (chmod)...', event: 'permissions', args: [one] }, s && !!one)
      if (s && one && isArchiveName(one.name)) {
        separator()
        add({ id: 'extractHere', label: 'Extract Archive Here', event: 'extractHere', args: [pane, one] })
        add({ id: 'extractToFolder', label: 'Extract to Folder...', event: 'extractToFolder', args: [pane, one] })
      }
      add({ id: 'compress', label: 'Compress to Archive...', event: 'compress', args: [pane] }, s)
      if (s && one?.is_dir) {
        separator()
        add({ id: 'openInTerminal', label: 'Open in Terminal', event: 'openInTerminal', args: [one.path] })
        add({ id: 'searchRemote', label: 'Search & SSH Grep', hint: 'Ctrl+Shift+F', event: 'searchRemote', args: [one.path] })
        add({ id: 'bookmark', label: bookmarks.includes(one.path) ? 'Remove Bookmark' : 'Bookmark Folder', event: 'toggleBookmark', args: [pane, one.path] })
      }
      if (s) separator()
      add({ id: 'duplicate', label: 'Duplicate', hint: 'Ctrl+D', event: 'duplicate', args: [pane, one] }, s && !!one)
      add({ id: 'copy', label: 'Copy', hint: 'Ctrl+C', event: 'copy', args: [pane, [...selection]] }, s)
      add({ id: 'cut', label: 'Cut', hint: 'Ctrl+X', event: 'cut', args: [pane, [...selection]] }, s)
      if (s && one?.is_dir) paste(true)
      add({ id: 'dirSize', label: 'Calculate Directory Size', event: 'calculateDirSize', args: [pane, one?.path] }, s && !!one?.is_dir)
      add({ id: 'checksum', label: 'Checksum (MD5 / SHA-256)...', event: 'calculateChecksum', args: [pane, one] }, s && !!one && !one.is_dir)
      add({ id: 'symlink', label: 'Create Symbolic Link...', event: 'newSymlink', args: [pane, one] }, s && !!one)
      add({ id: 'rename', label: 'Rename', hint: 'F2', event: 'rename', args: [pane, one] }, !!one)
      add({ id: 'copyPath', label: 'Copy Path', event: 'copyPath', args: [one?.path] }, !!one)
      add({
        id: 'delete', label: `Delete ${selection.length > 1 ? `(${selection.length})` : ''}`.trimEnd(), hint: 'F8',
        event: pane === 'local' ? 'batchDeleteLocal' : 'batchDeleteRemote', args: [[...selection]],
      })
    } else if (s) {
      add({ id: 'newFile', label: 'New File', event: 'newFile', args: [pane] })
      add({ id: 'newFolder', label: 'New Directory', event: 'newFolder', args: [pane] })
      add({ id: 'symlink', label: 'Create Symbolic Link...', event: 'newSymlink', args: [pane, null] })
      paste(false)
      separator()
      add({ id: 'openInTerminal', label: 'Open in Terminal', event: 'openInTerminal', args: [folder] })
      add({ id: 'searchRemote', label: 'Search & SSH Grep', event: 'searchRemote', args: [folder] })
      add({
        id: 'compare', label: context.isComparing ? 'Exit Directory Comparison' : 'Compare Directories', event: 'toggleComparison', args: [],
        disabled: context.isLeftPaneRemote, tooltip: context.isLeftPaneRemote ? 'Directory comparison compares Local vs Remote' : undefined,
      })
      add({ id: 'bookmark', label: bookmarks.includes(folder) ? 'Remove from Bookmarks' : 'Bookmark Current Folder', event: 'toggleBookmark', args: [pane, folder] })
    }
    if (s) {
      separator()
      add({ id: 'selectAll', label: 'Select All', hint: 'Ctrl+A', event: 'selectAll', args: [pane] })
      add({ id: 'refresh', label: 'Refresh', hint: 'F5', event: 'refresh', args: [pane] })
    }
    return items
  }

  const hasSession = !!context.sessionId
  if (selection.length) {
    add({ id: 'upload', label: `Upload${many}`, event: 'batchUpload', args: [[...selection]] }, hasSession && context.canTransfer)
    add({ id: 'followSymlink', label: 'Follow Symlink', hint: 'Enter', event: 'followSymlink', args: ['local', one] }, !!one?.is_symlink)
    add({ id: 'quickLook', label: 'Quick Look', hint: 'Space', event: 'quickLook', args: ['local', one] }, !!one && !one.is_dir)
    add({ id: 'edit', label: 'View / Edit', event: 'edit', args: ['local', one] }, !!one && !one.is_dir)
    add({ id: 'openInDefaultApp', label: 'Open in Default App', event: 'openInDefaultApp', args: [one?.path] }, !!one && !one.is_dir)
    add({ id: 'extractHere', label: 'Extract Archive Here', event: 'extractHere', args: ['local', one] }, !!one && isArchiveName(one.name))
    add({ id: 'extractToFolder', label: 'Extract to Folder...', event: 'extractToFolder', args: ['local', one] }, !!one && isArchiveName(one.name))
    add({ id: 'compress', label: 'Compress to Archive...', event: 'compress', args: ['local'] })
    if (hasSession && one?.is_dir) {
      separator()
      add({ id: 'pairFolder', label: 'Pair Folder (Live Auto-Sync)', event: 'pairFolder', args: [one.path] })
    }
    add({ id: 'bookmark', label: one && bookmarks.includes(one.path) ? 'Remove Bookmark' : 'Bookmark Folder', event: 'toggleBookmark', args: ['local', one?.path] }, !!one?.is_dir)
    separator()
    add({ id: 'duplicate', label: 'Duplicate', hint: 'Ctrl+D', event: 'duplicate', args: ['local', one] }, !!one)
    add({ id: 'copy', label: 'Copy', hint: 'Ctrl+C', event: 'copy', args: ['local', [...selection]] })
    add({ id: 'cut', label: 'Cut', hint: 'Ctrl+X', event: 'cut', args: ['local', [...selection]] })
    if (one?.is_dir) paste(true)
    add({ id: 'dirSize', label: 'Calculate Directory Size', event: 'calculateDirSize', args: ['local', one?.path] }, !!one?.is_dir)
    add({ id: 'checksum', label: 'Checksum (MD5 / SHA-256)...', event: 'calculateChecksum', args: ['local', one] }, !!one && !one.is_dir)
    add({ id: 'symlink', label: 'Create Symbolic Link...', event: 'newSymlink', args: ['local', one] }, !!one)
    add({ id: 'rename', label: 'Rename', hint: 'F2', event: 'rename', args: ['local', one] }, !!one)
    add({ id: 'copyPath', label: 'Copy Path', event: 'copyPath', args: [one?.path] }, !!one)
    add({
      id: 'delete', label: `Delete ${selection.length > 1 ? `(${selection.length})` : ''}`.trimEnd(), hint: 'F8',
      event: 'batchDeleteLocal', args: [[...selection]],
    })
    return items
  }
  add({ id: 'newFile', label: 'New File', event: 'newFile', args: ['local'] })
  add({ id: 'newFolder', label: 'New Directory', event: 'newFolder', args: ['local'] })
  add({ id: 'symlink', label: 'Create Symbolic Link...', event: 'newSymlink', args: ['local', null] })
  paste(false)
  separator()
  add({ id: 'reveal', label: 'Reveal in File Explorer', event: 'openInDefaultApp', args: [folder] })
  add({ id: 'pairFolder', label: 'Pair with Remote (Live Auto-Sync)', event: 'pairFolder', args: [folder] }, hasSession)
  add({ id: 'compare', label: context.isComparing ? 'Exit Directory Comparison' : 'Compare Directories', event: 'toggleComparison', args: [] }, hasSession)
  add({ id: 'bookmark', label: bookmarks.includes(folder) ? 'Remove from Bookmarks' : 'Bookmark Current Folder', event: 'toggleBookmark', args: ['local', folder] })
  separator()
  add({ id: 'selectAll', label: 'Select All', hint: 'Ctrl+A', event: 'selectAll', args: ['local'] })
  add({ id: 'refresh', label: 'Refresh', hint: 'F5', event: 'refresh', args: ['local'] })
  return items
}

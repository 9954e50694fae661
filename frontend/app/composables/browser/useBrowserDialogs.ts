import { computed, reactive, shallowRef, type Component } from 'vue'
import { browserDialogs, type BrowserDialogs } from '~/components/browser/dialogs/registry'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import { errorMessage } from '~/utils/files/errors'
import { extractTarget, joinPath, localChildPath, renamedPath } from '~/utils/files/paths'
import type { BrowserPanes } from './useBrowserPanes'
import type { BrowserToasts } from './useBrowserToast'
import type { LeftSource } from './useLeftSource'

export type DialogName = 'newFolder' | 'newFile' | 'rename' | 'symlink' | 'editor' | 'quickLook' | 'permissions' | 'checksum' | 'compress' | 'extract'

/** The open dialog: what it works on, fixed when it opened. */
export interface OpenDialog {
  name: DialogName
  pane: PaneName
  sessionId: string | null
  folder: string
  entry: BrowserEntry | null
  entries: BrowserEntry[]
}

const COMPONENT_OF: Record<DialogName, keyof BrowserDialogs> = {
  newFolder: 'SftpNewFolderModal', newFile: 'SftpNewFileModal', rename: 'SftpRenameModal', symlink: 'SftpNewSymlinkModal',
  editor: 'FileEditorModal', quickLook: 'QuickLookModal', permissions: 'PermissionsModal', checksum: 'SftpChecksumModal',
  compress: 'SftpCompressModal', extract: 'SftpExtractModal',
}

const componentOf = (name: DialogName): Component | null => browserDialogs[COMPONENT_OF[name]]

/**
 * The menu entries (by item id) that nothing can serve now: those of dialogs left out.
 */
export function unavailableEntries(): Set<string> {
  const missing = new Set<string>()
  const entryOf: Partial<Record<DialogName, string>> = {
    newFolder: 'newFolder', newFile: 'newFile', rename: 'rename', symlink: 'symlink', editor: 'edit', quickLook: 'quickLook',
    permissions: 'permissions', checksum: 'checksum', compress: 'compress', extract: 'extractToFolder',
  }
  for (const [name, item] of Object.entries(entryOf) as [DialogName, string][]) if (!componentOf(name)) missing.add(item)
  return missing
}

/** The one dialog open at a time over the browser, what it is given and what its answers do. */
export function useBrowserDialogs(deps: {
  sftp: SftpStore
  panes: BrowserPanes
  left: LeftSource
  toasts: BrowserToasts
  closeMenus: () => void
  refreshPane: (pane: PaneName) => Promise<void>
  applySelection: (pane: PaneName, index: number, previous: number | null, extend: boolean) => void
}) {
  const { sftp, panes, left } = deps
  const { showToast } = deps.toasts
  const dialog = shallowRef<OpenDialog | null>(null)
  const busy = reactive({ compressing: false, extracting: false })

  /** Whether the dialog is part of the browser (tests leave some out). */
  const has = (name: DialogName) => !!componentOf(name)

  function openDialog(name: DialogName, pane: PaneName, entry: BrowserEntry | null = null, entries: BrowserEntry[] = []) {
    if (!componentOf(name)) return
    if (name === 'rename' && (!entry || entry.name === '..')) return
    if (name === 'compress' && !entries.length) return
    deps.closeMenus()
    dialog.value = { name, pane, sessionId: panes.sessionOf(pane), folder: panes.pathOf(pane), entry, entries }
  }

  function closeDialog() {
    dialog.value = null
  }

  const component = computed(() => (dialog.value ? componentOf(dialog.value.name) : null))

  const props = computed(() => {
    const d = dialog.value
    if (!d) return {}
    const target = d.sessionId ? 'remote' : 'local'
    const base = { show: true, target }
    switch (d.name) {
      case 'newFolder': case 'newFile': return { ...base, existingItems: panes.listingOf(d.pane) }
      case 'rename': return { ...base, initialName: d.entry?.name ?? '', isDir: !!d.entry?.is_dir }
      case 'symlink': return { ...base, currentPath: d.folder, selectedItem: d.entry }
      case 'editor': return { ...base, sessionId: d.sessionId, filePath: d.entry?.path ?? '', fileName: d.entry?.name ?? '' }
      case 'quickLook': {
        // The position counts every entry of the list, folders too; stepping skips the folders.
        const list = panes.listOf(d.pane)
        const index = list.findIndex((entry) => entry.path === d.entry?.path)
        return { ...base, sessionId: d.sessionId, file: d.entry, currentIndex: index, totalCount: list.length }
      }
      case 'permissions': return { show: true, sessionId: d.sessionId ?? '', item: d.entry }
      case 'checksum': return { ...base, sessionId: d.sessionId, file: d.entry }
      case 'compress': return { ...base, selectedItems: d.entries, currentPath: d.folder, isCompressing: busy.compressing }
      case 'extract': return { ...base, archiveFile: d.entry, isExtracting: busy.extracting }
    }
    return base
  })

  async function submitNewFolder(name: string) {
    const d = dialog.value
    const trimmed = name.trim()
    if (!d || !trimmed) return
    try {
      if (d.sessionId) await sftp.createRemoteFolder(d.sessionId, trimmed, d.folder)
      else await sftp.createLocalFolder(trimmed)
      closeDialog()
      await left.refreshLeftAfter(d.pane)
    } catch (error) {
      showToast(`Failed to create folder: ${errorMessage(error)}`, true, false, 6000)
    }
  }

  async function submitNewFile(name: string, overwrite = false) {
    const d = dialog.value
    const trimmed = name.trim()
    if (!d || !trimmed) return
    try {
      if (d.sessionId) await sftp.createRemoteFile(d.sessionId, trimmed, overwrite, d.folder)
      else await sftp.createLocalFile(trimmed, overwrite)
      closeDialog()
      await left.refreshLeftAfter(d.pane)
    } catch (error) {
      console.error('Failed to create file:', error)
      showToast(`Failed to create file: ${errorMessage(error)}`, true, false, 6000)
    }
  }

  async function submitRename(name: string) {
    const d = dialog.value
    closeDialog()
    const trimmed = name.trim()
    if (!d?.entry || !trimmed || trimmed === d.entry.name) return
    const newPath = renamedPath(d.entry.path, trimmed, d.entry.name)
    try {
      if (d.sessionId) await sftp.renameRemoteItem(d.sessionId, d.entry.path, newPath, d.folder)
      else await sftp.renameLocalItem(d.entry.path, newPath)
      await left.refreshLeftAfter(d.pane)
    } catch (error) {
      console.error('Rename failed:', error)
      showToast(`Rename failed: ${errorMessage(error)}`, true, false, 6000)
    }
  }

  async function submitSymlink(link: { target: string; linkName: string }) {
    const d = dialog.value
    if (!d) return
    closeDialog()
    try {
      await sftp.createSymlink(d.sessionId ? 'remote' : 'local', link.target, (d.sessionId ? joinPath(d.folder, link.linkName) : localChildPath(d.folder, link.linkName)), d.sessionId)
      await left.refreshLeftAfter(d.pane)
      showToast(`Created symlink: ${link.linkName}`)
    } catch (error) {
      showToast(`Failed to create symlink: ${errorMessage(error)}`, true)
    }
  }

  async function submitCompress(name: string) {
    const d = dialog.value
    if (!d) return
    busy.compressing = true
    closeDialog()
    const archive = name.trim()
    showToast(`Creating ${archive}...`, false, true, 0)
    try {
      const names = d.entries.map((entry) => entry.name)
      if (d.sessionId) await sftp.compressRemoteArchive(d.sessionId, d.folder, names, archive)
      else await sftp.compressLocalArchive(d.folder, names, archive)
      await left.refreshLeftAfter(d.pane)
      showToast(`Created ${archive} successfully!`, false, false, 3500)
    } catch (error) {
      showToast(`Compression failed: ${errorMessage(error)}`, true, false, 6000)
    } finally {
      busy.compressing = false
    }
  }

  async function submitExtract(name: string) {
    const d = dialog.value
    if (!d?.entry) return
    closeDialog()
    const folder = extractTarget(d.folder, name.trim(), !!d.sessionId)
    busy.extracting = true
    showToast(`Extracting ${d.entry.name} to ${name.trim()}/...`, false, true, 0)
    try {
      if (d.sessionId) await sftp.extractRemoteArchive(d.sessionId, d.entry.path, folder)
      else await sftp.extractLocalArchive(d.entry.path, folder)
      await left.refreshLeftAfter(d.pane)
      showToast(`Extracted ${d.entry.name} to ${name.trim()}/ successfully!`, false, false, 3500)
    } catch (error) {
      showToast(`Extraction failed: ${errorMessage(error)}`, true, false, 6000)
    } finally {
      busy.extracting = false
    }
  }

  /** A dialog's "submit" with the arguments it gives. */
  function submit(...args: unknown[]) {
    const d = dialog.value
    if (!d) return
    if (d.name === 'newFolder') void submitNewFolder(args[0] as string)
    else if (d.name === 'newFile') void submitNewFile(args[0] as string, !!args[1])
    else if (d.name === 'rename') void submitRename(args[0] as string)
    else if (d.name === 'symlink') void submitSymlink(args[0] as { target: string; linkName: string })
    else if (d.name === 'compress') void submitCompress(args[0] as string)
    else if (d.name === 'extract') void submitExtract(args[0] as string)
    else closeDialog()
  }

  /** After the editor saved or permissions changed, the pane's folder is listed again. */
  function changed() {
    const d = dialog.value
    if (!d) return
    if (d.name === 'permissions') {
      void left.refreshLeftAfter('local')
      void deps.refreshPane('remote')
    } else {
      void deps.refreshPane(d.pane)
    }
  }

  /** Quick look closing itself; when it has just handed its file to the editor, the editor stays. */
  function quickLookShown(shown: boolean) {
    if (!shown && dialog.value?.name === 'quickLook') closeDialog()
  }

  function quickLookOpenEditor(_target: string, file: BrowserEntry) {
    const d = dialog.value
    if (!d) return
    dialog.value = { ...d, name: 'editor', entry: file }
  }

  /** Quick look's previous and next: the neighbouring file of the same list, wrapping round. */
  function stepQuickLook(step: 1 | -1) {
    const d = dialog.value
    if (!d || d.name !== 'quickLook') return
    const list = panes.listOf(d.pane)
    const files = list.filter((entry) => !entry.is_dir)
    if (!files.length) return
    const at = files.findIndex((entry) => entry.path === d.entry?.path)
    const next = files[(at + step + files.length) % files.length]!
    dialog.value = { ...d, entry: next }
    const index = list.findIndex((entry) => entry.path === next.path)
    deps.applySelection(d.pane, index, null, false)
  }

  return {
    dialog, has, openDialog, closeDialog, component, props,
    submit, changed, quickLookShown, quickLookOpenEditor, stepQuickLook,
  }
}

export type BrowserDialogHost = ReturnType<typeof useBrowserDialogs>

import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import { errorMessage } from '~/utils/files/errors'
import { formatSize } from '~/utils/files/format'
import { renameCandidate } from '~/utils/files/selection'
import type { BrowserPanes } from './useBrowserPanes'
import type { BrowserDialogHost } from './useBrowserDialogs'
import type { BrowserToasts } from './useBrowserToast'
import type { LeftSource } from './useLeftSource'

/** The file operations the menu and the keys start without a dialog, each ending in a toast. */
export function useFileActions(deps: {
  sftp: SftpStore
  sessionId: () => string | undefined
  panes: BrowserPanes
  left: LeftSource
  dialogs: BrowserDialogHost
  toasts: BrowserToasts
}) {
  const { sftp, panes, left } = deps
  const { showToast } = deps.toasts
  const { activePane, opTarget, pathOf, sessionOf } = panes

  async function extractHere(pane: PaneName, entry: BrowserEntry) {
    showToast(`Extracting ${entry.name}...`, false, true, 0)
    try {
      const session = sessionOf(pane)
      if (session) await sftp.extractRemoteArchive(session, entry.path)
      else await sftp.extractLocalArchive(entry.path)
      await left.refreshLeftAfter(pane)
      showToast(`Extracted ${entry.name} successfully!`, false, false, 3500)
    } catch (error) {
      showToast(`Extraction failed: ${errorMessage(error)}`, true, false, 6000)
    }
  }

  async function copyText(text: string) {
    try {
      await navigator.clipboard.writeText(text)
    } catch (error) {
      console.error('Failed to copy path:', error)
    }
  }

  function clipboardAction(kind: 'copy' | 'cut', pane: PaneName, entries: BrowserEntry[]) {
    if (!entries.length) return
    const { target, session } = opTarget(pane)
    if (kind === 'copy') sftp.copyToClipboard(target, entries, session)
    else sftp.cutToClipboard(target, entries, session)
    const count = entries.length
    showToast(`${kind === 'copy' ? 'Copied' : 'Cut'} ${count} item${count > 1 ? 's' : ''} to clipboard`)
  }

  async function pasteInto(pane: PaneName, folder: string | null) {
    if (!sftp.clipboard || !panes.canPaste(pane)) return
    try {
      const { target, session } = opTarget(pane)
      const source = sftp.clipboard?.sessionId
      await sftp.pasteFromClipboard(target, folder ?? (session ? pathOf(pane) : null), session)
      if (left.leftSessionId.value && (session === left.leftSessionId.value || source === left.leftSessionId.value)) await left.listLeftRemote()
      showToast('Pasted items successfully')
    } catch (error) {
      showToast(`Paste failed: ${errorMessage(error)}`, true)
    }
  }

  async function duplicate(pane: PaneName, entry: BrowserEntry | undefined) {
    if (!entry) return
    try {
      const { target, session } = opTarget(pane)
      await sftp.duplicateItem(target, entry, session, session ? pathOf(pane) : undefined)
      await left.refreshLeftAfter(pane)
      showToast(`Duplicated ${entry.name}`)
    } catch (error) {
      showToast(`Failed to duplicate: ${errorMessage(error)}`, true)
    }
  }

  async function calculateDirSize(pane: PaneName, path: string) {
    showToast('Calculating folder size...', false, true, 0)
    try {
      const { target, session } = opTarget(pane)
      const size = await sftp.calculateDirSize(target, path, session)
      showToast(`Folder size: ${formatSize(size)}`)
    } catch (error) {
      showToast(`Failed to calculate directory size: ${errorMessage(error)}`, true)
    }
  }

  /** F2: renames the selected entry of the active pane, else of the other one. */
  function renameSelected() {
    const order: PaneName[] = activePane.value === 'local' ? ['local', 'remote'] : ['remote', 'local']
    for (const pane of order) {
      if (pane === 'remote' && !deps.sessionId()) continue
      const entry = renameCandidate(panes.selections[pane], panes.listOf(pane))
      if (entry) {
        activePane.value = pane
        deps.dialogs.openDialog('rename', pane, entry)
        return
      }
    }
  }

  return { extractHere, copyText, clipboardAction, pasteInto, duplicate, calculateDirSize, renameSelected }
}

export type FileActions = ReturnType<typeof useFileActions>

import { watch } from 'vue'
import { resolveSymlink } from '~/api/files'
import type { SftpStore } from '~/stores/sftp'
import type { SshStore } from '~/stores/ssh'
import { LOCAL_SIDE, type BrowserEntry, type PaneName } from '~/types/files'
import { errorMessage } from '~/utils/files/errors'
import { emptySelection } from '~/utils/files/selection'
import { otherPane, type BrowserPanes } from './useBrowserPanes'
import type { BrowserDialogHost } from './useBrowserDialogs'
import type { BrowserToasts } from './useBrowserToast'
import type { Comparison } from './useComparison'
import type { LeftSource } from './useLeftSource'
import type { PaneHistory } from './usePaneHistory'

/**
 * Moving through folders: opening entries, up, back and forward, synchronized browsing,
 * and switching what a pane shows. A pane that arrives in another folder starts with no
 * filter and no selection, and the folder goes into its history.
 */
export function useNavigation(deps: {
  sftp: SftpStore
  ssh: SshStore
  sessionId: () => string | undefined
  panes: BrowserPanes
  left: LeftSource
  history: PaneHistory
  comparison: Comparison
  dialogs: BrowserDialogHost
  toasts: BrowserToasts
}) {
  const { sftp, ssh, panes, left, history } = deps
  const { selections, filters, pathOf, parentOf, sessionOf } = panes

  async function openFolder(pane: PaneName, path: string) {
    if (pane === 'local') {
      if (left.leftSessionId.value) await left.listLeftRemote(path)
      else await sftp.fetchLocalDir(path)
    } else {
      const id = deps.sessionId()
      if (id) await sftp.fetchRemoteDir(id, path)
    }
  }

  async function openEntry(pane: PaneName, entry: BrowserEntry): Promise<void> {
    if (entry.is_dir) {
      await openFolder(pane, entry.path)
      if (sftp.isSynchronizedBrowsing && !left.leftSessionId.value) {
        const twin = (otherPane(pane) === 'local' ? sftp.localFiles : sftp.remoteFiles)
          .find((other) => other.is_dir && other.name.toLowerCase() === entry.name.toLowerCase())
        if (twin) await openFolder(otherPane(pane), twin.path)
      }
      return
    }
    if (entry.is_symlink) {
      try {
        const session = sessionOf(pane)
        const side = session ? { kind: 'remote' as const, sessionId: session } : LOCAL_SIDE
        const resolved = await resolveSymlink(side, entry.path, entry.symlink_target ?? null)
        if (resolved.is_dir) await openEntry(pane, { ...entry, path: resolved.resolved_path, is_dir: true, is_symlink: false })
        else deps.dialogs.openDialog('editor', pane, { ...entry, path: resolved.resolved_path })
      } catch (error) {
        deps.toasts.showToast(`Cannot follow symlink "${entry.name}": ${errorMessage(error)}`, true)
      }
      return
    }
    deps.dialogs.openDialog('editor', pane, entry)
  }

  async function navigateUp(pane: PaneName) {
    const parent = parentOf(pane)
    if (parent === null) return
    await openFolder(pane, parent)
    if (sftp.isSynchronizedBrowsing && !left.leftSessionId.value) {
      const otherParent = parentOf(otherPane(pane))
      if (otherParent !== null) await openFolder(otherPane(pane), otherParent)
    }
  }

  async function navigateHistory(pane: PaneName, step: -1 | 1) {
    const folder = history.step(pane, step)
    if (folder !== null) await openFolder(pane, folder)
  }

  function onFolderChanged(pane: PaneName) {
    filters[pane] = { shown: false, query: '' }
    selections[pane] = emptySelection()
    history.record(pane, pathOf(pane))
  }
  watch(() => sftp.localPath, () => { if (!left.leftSessionId.value) onFolderChanged('local') })
  watch(() => left.leftRemote.path, () => { if (left.leftSessionId.value) onFolderChanged('local') })
  watch(() => sftp.remotePath, () => onFolderChanged('remote'))

  /** The left pane's source menu: the local disk or a session's id. */
  function switchLeftSource(source: string) {
    left.leftSource.value = source
    selections.local = emptySelection()
    history.reset('local')
    if (source !== 'local') {
      deps.comparison.isComparing.value = false
      left.leftRemote.entries = []
      left.leftRemote.error = null
      void left.listLeftRemote(left.leftRemote.path === '/' ? '.' : left.leftRemote.path)
    } else {
      history.record('local', sftp.localPath)
    }
  }

  /** The right pane's source menu makes that session the active tab. */
  function switchRightSource(source: string) {
    if (source && source !== deps.sessionId()) ssh.setActiveSession(source)
  }

  // A session closed while the left pane shows it: back to the local disk.
  watch(() => ssh.sessions.map((tab) => tab.sessionId), (ids) => {
    if (left.leftSessionId.value && !ids.includes(left.leftSessionId.value)) switchLeftSource('local')
  })

  return { openFolder, openEntry, navigateUp, navigateHistory, switchLeftSource, switchRightSource }
}

export type Navigation = ReturnType<typeof useNavigation>

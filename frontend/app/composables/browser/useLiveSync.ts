import { computed, onScopeDispose, reactive, watch } from 'vue'
import { anyDialogOpen } from '~/composables/useDialogLayer'
import { EDITOR_SETTING_HINT, externalEditorChoice, useExternalEditStore } from '~/stores/externalEdit'
import { useDirWatcherStore } from '~/stores/dirWatcher'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import { errorMessage } from '~/utils/files/errors'
import type { BrowserDialogHost } from './useBrowserDialogs'
import type { BrowserPanes } from './useBrowserPanes'
import type { BrowserToasts } from './useBrowserToast'
import type { Navigation } from './useNavigation'

/** How long after an automatic upload the listings are fetched again (uploads come in bursts). */
export const AUTO_UPLOAD_REFRESH_MS = 300

/**
 * The browser's side of remote search, folder pairings and external edits: the search and
 * pairing dialogs with what they open on, starting an edit from the menu, the notices of
 * automatic uploads, and the stores' lists for the tab's session.
 */
export function useLiveSync(deps: {
  sftp: SftpStore
  settings: { preferredExternalEditor: string; customExternalEditorCommand: string }
  sessionId: () => string | undefined
  active: () => boolean
  panes: BrowserPanes
  navigation: Navigation
  dialogs: BrowserDialogHost
  toasts: BrowserToasts
  refresh: (which: PaneName | 'both') => Promise<void>
  closeMenus: () => void
}) {
  const { panes, toasts } = deps
  const externalEdit = useExternalEditStore()
  const dirWatcher = useDirWatcherStore()
  const search = reactive({ show: false, pane: 'remote' as PaneName, sessionId: null as string | null, folder: '/' })
  const watcher = reactive({ show: false, sessionId: null as string | null, localDir: '', remoteDir: '' })
  const dialogOpen = computed(() => search.show || watcher.show)
  /** The search dialog steps aside while a dialog it opened (the editor) is on top. */
  const searchCovered = computed(() => !!deps.dialogs.dialog.value)

  /** Opens the search on the pane's session, in the folder given or the pane's own. */
  function openSearch(pane: PaneName, folder?: string | null) {
    const sessionId = panes.sessionOf(pane) ?? deps.sessionId() ?? null
    if (!sessionId) return
    deps.closeMenus()
    Object.assign(search, { show: true, pane: panes.sessionOf(pane) ? pane : 'remote', sessionId, folder: folder || panes.pathOf(pane) || '/' })
  }

  function searchNavigateTo(path: string) {
    void deps.navigation.openFolder(search.pane, path)
  }

  function searchOpenEditor(path: string, name: string) {
    const entry: BrowserEntry = { name, path, is_dir: false, is_symlink: false, size: 0, modified: 0, permissions: 0o644 }
    deps.dialogs.openDialog('editor', search.pane, entry)
  }

  function openWatcher(localDir?: string | null) {
    const sessionId = deps.sessionId()
    if (!sessionId) return
    deps.closeMenus()
    Object.assign(watcher, { show: true, sessionId, localDir: localDir || deps.sftp.localPath, remoteDir: deps.sftp.remotePath })
  }

  async function openInExternalEditor(pane: PaneName, entry: BrowserEntry | null) {
    const sessionId = panes.sessionOf(pane) ?? deps.sessionId()
    if (!entry || !sessionId) return
    toasts.showToast(`Opening ${entry.name} in external editor...`, false, true, 2500)
    try {
      await externalEdit.startEdit(sessionId, entry.path, externalEditorChoice(deps.settings))
      toasts.showToast(`Watching ${entry.name} for external edits (auto-upload on save)`, false, false, 3500)
    } catch (error) {
      const hint = externalEdit.openFailure?.editorMissing ? ` ${EDITOR_SETTING_HINT}` : ''
      toasts.showToast(`Failed to open in external editor: ${errorMessage(error)}${hint}`, true, false, 8000)
    }
  }

  /** Ctrl (or Cmd) with Shift and F searches the tab's session from its current folder. */
  function onKeydown(event: KeyboardEvent) {
    if (!deps.active() || !deps.sessionId() || dialogOpen.value || anyDialogOpen()) return
    if (!(event.ctrlKey || event.metaKey) || !event.shiftKey || event.altKey || event.key.toLowerCase() !== 'f') return
    event.preventDefault()
    event.stopImmediatePropagation()
    openSearch('remote')
  }

  // Automatic uploads: a notice, and the listings fetched again once a burst is over.
  let refreshTimer: ReturnType<typeof setTimeout> | null = null
  let refreshWhich: PaneName | 'both' | null = null
  function refreshSoon(which: PaneName | 'both') {
    refreshWhich = refreshWhich && refreshWhich !== which ? 'both' : which
    if (refreshTimer) clearTimeout(refreshTimer)
    refreshTimer = setTimeout(() => {
      refreshTimer = null
      const pending = refreshWhich
      refreshWhich = null
      if (pending) void deps.refresh(pending)
    }, AUTO_UPLOAD_REFRESH_MS)
  }
  watch(() => externalEdit.lastSyncNotification, (notice) => {
    if (!notice) return
    toasts.showToast(`Auto-uploaded: ${notice.filename} (${notice.time})`, false, false, 3000)
    refreshSoon('both')
  })
  watch(() => dirWatcher.lastSyncEvent, (event) => {
    if (event?.status !== 'uploaded') return
    toasts.showToast(`Auto-synced: ${event.relative_path}`, false, false, 3000)
    refreshSoon('remote')
  })
  onScopeDispose(() => { if (refreshTimer) clearTimeout(refreshTimer) })

  /** The stores listen from the browser's mount on; the lists follow the tab's session. */
  function start() {
    void externalEdit.init()
    void dirWatcher.init()
  }
  watch(deps.sessionId, (id) => {
    if (!id) return
    void externalEdit.loadActiveEdits(id)
    void dirWatcher.loadPairings(id)
  }, { immediate: true })

  return {
    search, watcher, dialogOpen, searchCovered, openSearch, searchNavigateTo, searchOpenEditor, openWatcher,
    openInExternalEditor, onKeydown, start,
    closeSearch: () => { search.show = false },
    closeWatcher: () => { watcher.show = false },
  }
}

export type LiveSync = ReturnType<typeof useLiveSync>

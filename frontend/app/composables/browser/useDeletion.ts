import { ref, shallowRef } from 'vue'
import { cancelTransfer } from '~/api/transfers'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import { errorMessage } from '~/utils/files/errors'
import { emptySelection } from '~/utils/files/selection'
import type { BrowserPanes } from './useBrowserPanes'
import type { BrowserToasts } from './useBrowserToast'

export interface DeleteTarget { pane: PaneName; files: BrowserEntry[]; sessionId: string | null }

/** A deletion running in the background, shown in its banner until it ends. */
export interface RunningDeletion {
  id: string
  pane: PaneName
  title: string
  totalCount: number
  completedCount: number
  isCancelling: boolean
  sessionId: string | null
}

/** Deleting entries: the confirmation, one deletion at a time in the background, and its cancellation. */
export function useDeletion(deps: {
  sftp: SftpStore
  sessionId: () => string | undefined
  panes: BrowserPanes
  toasts: BrowserToasts
  closeMenus: () => void
  refreshPane: (pane: PaneName) => Promise<void>
}) {
  const { sftp, panes } = deps
  const { showToast } = deps.toasts
  const deleteTarget = shallowRef<DeleteTarget | null>(null)
  const deletion = ref<RunningDeletion | null>(null)

  /** Asks to confirm the deletion of entries of a pane; refused while another deletion runs. */
  function askDelete(pane: PaneName, files: BrowserEntry[]) {
    if (!files.length) return
    if (deletion.value) {
      showToast('A deletion is already running in the background. Please wait or cancel it first.', true, false, 4000)
      return
    }
    deps.closeMenus()
    deleteTarget.value = { pane, files: [...files], sessionId: panes.sessionOf(pane) }
  }

  function dismissConfirmation() {
    deleteTarget.value = null
  }

  async function confirmDelete(useFastRm: boolean) {
    const target = deleteTarget.value
    deleteTarget.value = null
    if (!target) return
    const sessionId = target.sessionId ?? (target.pane === 'remote' ? deps.sessionId() ?? sftp.currentSessionId : null)
    // Right after a cancel-all the back end still refuses new work until it is reset.
    await sftp.ensureTransferReady().catch((error) => console.error('Failed to prepare the deletion:', error))
    const id = `del-${Date.now()}-${Math.random().toString(36).slice(2, 7).padEnd(5, '0')}`
    const title = target.files.length === 1
      ? target.files[0]!.name || 'item'
      : `${target.files.length} items (${target.files[0]!.name}, ...)`
    const running = { id, pane: target.pane, title, totalCount: target.files.length, completedCount: 0, isCancelling: false, sessionId }
    deletion.value = running
    const current = () => deletion.value?.id === id
    let stopped = false
    try {
      for (const [index, entry] of target.files.entries()) {
        if (!current() || deletion.value!.isCancelling) { stopped = true; break }
        if (target.pane === 'local' && !sessionId) await sftp.deleteLocalItem(entry, true)
        else {
          if (!sessionId) throw new Error('No active remote session is connected.')
          await sftp.deleteRemoteItem(sessionId, entry, id, true, useFastRm)
        }
        if (current()) deletion.value!.completedCount = index + 1
      }
      if (stopped || deletion.value?.isCancelling) showToast(`Deletion of ${title} was cancelled`, false, false, 3500)
      else showToast(`Successfully deleted ${title}`, false, false, 3500)
    } catch (error) {
      const text = errorMessage(error)
      if (/cancel/i.test(text) || deletion.value?.isCancelling) showToast(`Deletion of ${title} was cancelled`, false, false, 3500)
      else showToast(`Delete failed: ${text}`, true, false, 8000)
    } finally {
      if (current()) deletion.value = null
      panes.selections[target.pane] = emptySelection()
      await deps.refreshPane(target.pane).catch(() => {})
    }
  }

  async function cancelDeletion() {
    const running = deletion.value
    if (!running || running.isCancelling) return
    running.isCancelling = true
    showToast(`Cancelling deletion of ${running.title}...`, false, true, 2500)
    try {
      await cancelTransfer(running.id)
    } catch (error) {
      console.error('Failed to cancel deletion:', error)
    }
    setTimeout(() => {
      if (deletion.value?.id !== running.id) return
      deletion.value = null
      showToast(`Deletion of ${running.title} was cancelled`, false, false, 3500)
      void deps.refreshPane(running.pane).catch(() => {})
    }, 1500)
  }

  return { deleteTarget, deletion, askDelete, dismissConfirmation, confirmDelete, cancelDeletion }
}

export type Deletion = ReturnType<typeof useDeletion>

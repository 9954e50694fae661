import { ref, watch } from 'vue'
import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, PaneName } from '~/types/files'
import type { QueueTab } from '~/utils/transfers/drawer'
import type { BrowserPanes } from './useBrowserPanes'
import type { BrowserToasts } from './useBrowserToast'
import type { Deletion } from './useDeletion'
import type { LeftSource } from './useLeftSource'

/**
 * The browser's transfers: the drawer's open state and tab, uploads and downloads from
 * the menu, the keys and drops (to a left pane that shows a session too), transfer copy
 * and move to the other pane, and the answer Escape gives to an open conflict question.
 */
export function useTransfers(deps: {
  sftp: SftpStore
  sessionId: () => string | undefined
  panes: BrowserPanes
  left: LeftSource
  toasts: BrowserToasts
  deletion: Deletion
  closeMenus: () => void
  refreshPane: (pane: PaneName) => Promise<void>
}) {
  const { sftp, panes, left, toasts } = deps
  const drawerShown = ref(true)
  const drawerTab = ref<QueueTab>('active')

  function prepare() {
    deps.closeMenus()
    if (toasts.toast.value && !toasts.toast.value.isError) toasts.dismiss()
    drawerShown.value = true
    drawerTab.value = 'active'
  }

  /** Local entries (or those of a session in the left pane) to the right session. */
  async function upload(files?: readonly BrowserEntry[], folder?: string | null) {
    const session = deps.sessionId()
    const items = [...(files ?? panes.selectedOf('local'))]
    if (!session || !items.length) return
    prepare()
    const leftSession = left.leftSessionId.value
    try {
      if (leftSession) await sftp.startBatchRemoteToRemoteTransfer(leftSession, session, items, folder || sftp.remotePath)
      else await sftp.startBatchUpload(session, items, folder || undefined)
    } catch (error) {
      console.error('Batch upload/transfer failed:', error)
    }
  }

  /** Entries of the right session to the local disk (or to the session in the left pane). */
  async function download(files?: readonly BrowserEntry[], folder?: string | null) {
    const session = deps.sessionId()
    const items = [...(files ?? panes.selectedOf('remote'))]
    if (!session || !items.length) return
    prepare()
    const leftSession = left.leftSessionId.value
    try {
      if (leftSession) {
        await sftp.startBatchRemoteToRemoteTransfer(session, leftSession, items, folder || panes.pathOf('local'))
        await deps.refreshPane('local').catch(() => {})
      } else {
        await sftp.startBatchDownload(session, items, folder || undefined)
      }
    } catch (error) {
      console.error('Batch download/transfer failed:', error)
    }
  }

  /** The active pane's selection to the other pane. */
  async function transferCopy(pane: PaneName = panes.activePane.value) {
    const selected = panes.selectedOf(pane)
    if (!selected.length || !deps.sessionId()) return false
    if (pane === 'local') await upload(selected)
    else await download(selected)
    return true
  }

  /** Transfer copy, then the delete confirmation for the same entries unless anything was cancelled or failed. */
  async function transferMove(pane: PaneName = panes.activePane.value) {
    const selected = panes.selectedOf(pane)
    if (!selected.length || !deps.sessionId()) return false
    const start = Date.now()
    const failedBefore = sftp.failedTransfers.length
    let cancelled = sftp.isCancellingAll
    const stop = watch(() => sftp.isCancellingAll, (value) => { if (value) cancelled = true }, { flush: 'sync' })
    try {
      await transferCopy(pane)
    } finally {
      stop()
    }
    const lastCancel = sftp.lastCancelAt
    if (cancelled || (lastCancel !== null && lastCancel !== undefined && lastCancel >= start)) return true
    if (sftp.failedTransfers.length > failedBefore) return true
    deps.deletion.askDelete(pane, selected)
    return true
  }

  /** Escape's last resort: an open conflict question is answered "skip". */
  function skipOpenConflict() {
    if (sftp.activeConflictDialog) sftp.resolveConflict('skip')
  }

  return { drawerShown, drawerTab, upload, download, transferCopy, transferMove, skipOpenConflict }
}

export type BrowserTransfers = ReturnType<typeof useTransfers>

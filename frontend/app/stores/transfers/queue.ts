import { computed, ref, shallowRef, triggerRef, watch } from 'vue'
import * as transfersApi from '~/api/transfers'
import type { TransferPriority, TransferRow } from '~/types/transfers'
import { AUTO_REMOVE_SUCCESSFUL_KEY, MAX_TRANSFERS_KEY } from '~/utils/storageKeys'

export const CANCELLED_BY_USER = 'Cancelled by user'
const NEW_ROWS_BUNDLE_MS = 60
const FRAME_FALLBACK_MS = 40
// Repaints come at most once per animation frame and at least this far apart: each one
// redraws the drawer and the folder banners, and a window drawn without a graphics card
// pays for every frame it composes, which a batch of small files would ask for 60 times
// a second.
export const REPAINT_INTERVAL_MS = 250
const CANCEL_RESET_MS = 350

/** How many workers a batch may run: 1 to 10. */
export function clampConcurrency(n: number | null | undefined): number {
  const value = Math.floor(Number(n))
  if (!Number.isFinite(value)) return 1
  return Math.min(10, Math.max(1, value))
}

/** The stored number of parallel transfers; missing, 0 or not a number gives 3. */
export function parseMaxTransfers(text: string | null): number {
  const value = Number.parseInt(text ?? '', 10)
  return Number.isFinite(value) && value !== 0 ? value : 3
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStorage(key: string, value: string) {
  try {
    localStorage.setItem(key, value)
  } catch {
    // storage unavailable: the setting lasts for this window only
  }
}

// A view the system does not draw (hidden, or throttled) may get no animation frame for
// a long time: a timer then repaints instead, whichever comes first.
const THROTTLED_FRAME_MS = 100

function nextFrame(run: () => void) {
  let ran = false
  const once = () => {
    if (ran) return
    ran = true
    run()
  }
  if (typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(once)
    setTimeout(once, THROTTLED_FRAME_MS)
  } else {
    setTimeout(once, FRAME_FALLBACK_MS)
  }
}

function removeFrom(list: TransferRow[], row: TransferRow) {
  const index = list.indexOf(row)
  if (index >= 0) list.splice(index, 1)
}

function unshiftOnce(list: TransferRow[], row: TransferRow) {
  if (!list.includes(row)) list.unshift(row)
}

export interface TransferQueueOptions {
  /** Clears both folder banners; called when everything is cancelled. */
  clearFolderProgress?: () => void
}

/**
 * The window's record of its transfers. Rows are plain objects kept in shallow lists
 * that are changed in place: a repaint (at most one per animation frame) makes the
 * changes visible, and new rows join the active list in bundles of 60 ms, so that a
 * crawl of thousands of files stays light. It starts no transfer itself.
 */
export function useTransferQueue(options: TransferQueueOptions = {}) {
  const activeTransfers = shallowRef<TransferRow[]>([])
  const completedTransfers = shallowRef<TransferRow[]>([])
  const failedTransfers = shallowRef<TransferRow[]>([])
  const cancelledTransfers = shallowRef<TransferRow[]>([])
  const transferMap = new Map<string, TransferRow>()
  const activeRunningIds = new Set<string>()
  const cancelledTransferIds = new Set<string>()
  const activeWorkersNotifiers = new Set<() => void>()
  const lastCancelAt = ref<number | null>(null)
  const isQueueProcessing = ref(true)
  const isCancellingAll = ref(false)
  /** Grows by one per repaint: what reads row fields depends on it. */
  const repaintCount = ref(0)
  const maxSimultaneousTransfers = ref(parseMaxTransfers(readStorage(MAX_TRANSFERS_KEY)))
  const autoRemoveSuccessful = ref(readStorage(AUTO_REMOVE_SUCCESSFUL_KEY) === 'true')
  watch(maxSimultaneousTransfers, (value) => writeStorage(MAX_TRANSFERS_KEY, String(value)), { flush: 'sync' })
  watch(autoRemoveSuccessful, (value) => writeStorage(AUTO_REMOVE_SUCCESSFUL_KEY, String(value)), { flush: 'sync' })

  let heldRows: TransferRow[] = []
  let heldTimer: ReturnType<typeof setTimeout> | null = null
  let repaintPending = false
  let lastRepaintAt = Number.NEGATIVE_INFINITY
  let resetTimer: ReturnType<typeof setTimeout> | null = null
  let pausedWaiters: (() => void)[] = []

  function repaintNow() {
    repaintPending = false
    lastRepaintAt = Date.now()
    triggerRef(activeTransfers)
    triggerRef(completedTransfers)
    triggerRef(failedTransfers)
    triggerRef(cancelledTransfers)
    repaintCount.value += 1
  }

  function scheduleProgressFlush() {
    if (repaintPending) return
    repaintPending = true
    const wait = lastRepaintAt + REPAINT_INTERVAL_MS - Date.now()
    if (wait > 0) setTimeout(() => nextFrame(repaintNow), wait)
    else nextFrame(repaintNow)
  }

  function stopHeldTimer() {
    if (heldTimer !== null) clearTimeout(heldTimer)
    heldTimer = null
  }

  function takeHeldRows(): TransferRow[] {
    const rows = heldRows
    heldRows = []
    return rows
  }

  function scheduleNewTransfersFlush(row: TransferRow) {
    if (isCancellingAll.value) return
    transferMap.set(row.transfer_id, row)
    heldRows.push(row)
    if (heldTimer === null) heldTimer = setTimeout(flushNewTransfersNow, NEW_ROWS_BUNDLE_MS)
  }

  function flushNewTransfersNow() {
    stopHeldTimer()
    const rows = takeHeldRows()
    if (isCancellingAll.value || !rows.length) return
    const fresh = rows.filter((row) => !row.is_complete && !cancelledTransferIds.has(row.transfer_id))
    if (!fresh.length) return
    activeTransfers.value.push(...fresh)
    scheduleProgressFlush()
  }

  function finishFailed(row: TransferRow, now = Date.now()) {
    row.is_complete = true
    row.status = 'failed'
    row.completed_at = now
    row.speed_bytes_per_sec = 0
    removeFrom(activeTransfers.value, row)
    unshiftOnce(failedTransfers.value, row)
  }

  function completeTransferItem(id: string, size?: number | null) {
    activeRunningIds.delete(id)
    if (cancelledTransferIds.has(id)) return
    const row = transferMap.get(id)
    if (!row) return
    if (row.error) {
      finishFailed(row)
    } else {
      row.bytes_transferred = row.total_bytes || size || 0
      row.speed_bytes_per_sec = 0
      row.status = 'completed'
      row.is_complete = true
      row.completed_at = Date.now()
      removeFrom(activeTransfers.value, row)
      if (autoRemoveSuccessful.value) transferMap.delete(id)
      else completedTransfers.value.unshift(row)
    }
    scheduleProgressFlush()
  }

  function failTransferItem(id: string, message: string) {
    activeRunningIds.delete(id)
    const row = transferMap.get(id)
    if (!row) return
    row.error = message
    finishFailed(row)
    scheduleProgressFlush()
  }

  function markCancelled(row: TransferRow, now: number) {
    cancelledTransferIds.add(row.transfer_id)
    row.is_complete = true
    row.completed_at = now
    row.error = CANCELLED_BY_USER
    row.speed_bytes_per_sec = 0
    row.status = 'failed'
  }

  function cancelTransfer(id: string): Promise<void> {
    cancelledTransferIds.add(id)
    lastCancelAt.value = Date.now()
    activeRunningIds.delete(id)
    heldRows = heldRows.filter((row) => row.transfer_id !== id)
    const row = transferMap.get(id)
    if (row) {
      markCancelled(row, Date.now())
      removeFrom(activeTransfers.value, row)
      unshiftOnce(failedTransfers.value, row)
      unshiftOnce(cancelledTransfers.value, row)
      scheduleProgressFlush()
    }
    return transfersApi.cancelTransfer(id).catch((error) => console.error('Failed to invoke sftp_cancel_transfer:', error))
  }

  function wakePausedWaiters() {
    const waiters = pausedWaiters
    pausedWaiters = []
    for (const wake of waiters) wake()
  }

  async function cancelAllTransfers() {
    isCancellingAll.value = true
    lastCancelAt.value = Date.now()
    stopHeldTimer()
    const aside = takeHeldRows()
    for (const notify of activeWorkersNotifiers) {
      try {
        notify()
      } catch {
        // a worker that cannot be woken ends on its own
      }
    }
    wakePausedWaiters()
    try {
      await transfersApi.cancelAllTransfers()
    } catch (error) {
      console.error('Failed to invoke sftp_cancel_all_transfers:', error)
    }
    stopHeldTimer()
    aside.push(...takeHeldRows())
    activeRunningIds.clear()
    options.clearFolderProgress?.()
    const now = Date.now()
    const cancelled: TransferRow[] = []
    const seen = new Set<string>()
    for (const row of [...activeTransfers.value, ...aside]) {
      if (seen.has(row.transfer_id)) continue
      seen.add(row.transfer_id)
      markCancelled(row, now)
      cancelled.push(row)
    }
    activeTransfers.value = []
    failedTransfers.value = [...cancelled, ...failedTransfers.value.filter((row) => !seen.has(row.transfer_id))]
    cancelledTransfers.value = [...cancelled, ...cancelledTransfers.value.filter((row) => !seen.has(row.transfer_id))]
    scheduleProgressFlush()
    if (resetTimer !== null) clearTimeout(resetTimer)
    resetTimer = setTimeout(() => {
      resetTimer = null
      isCancellingAll.value = false
      transfersApi.resetCancelTransfers().catch(() => {})
    }, CANCEL_RESET_MS)
  }

  function rebuildMap() {
    transferMap.clear()
    for (const row of [...completedTransfers.value, ...failedTransfers.value]) transferMap.set(row.transfer_id, row)
  }

  async function stopAndRemoveAllQueued() {
    isQueueProcessing.value = false
    heldRows = []
    await cancelAllTransfers()
    heldRows = []
    failedTransfers.value = failedTransfers.value.filter((row) => row.error !== CANCELLED_BY_USER)
    activeTransfers.value = []
    activeRunningIds.clear()
    rebuildMap()
    scheduleProgressFlush()
  }

  function removeTransfers(ids: readonly string[]) {
    const gone = new Set(ids)
    for (const id of gone) {
      const row = transferMap.get(id)
      if (row && !row.is_complete) void cancelTransfer(id)
    }
    for (const id of gone) {
      transferMap.delete(id)
      activeRunningIds.delete(id)
    }
    const keep = (row: TransferRow) => !gone.has(row.transfer_id)
    activeTransfers.value = activeTransfers.value.filter(keep)
    completedTransfers.value = completedTransfers.value.filter(keep)
    failedTransfers.value = failedTransfers.value.filter(keep)
    scheduleProgressFlush()
  }

  function dropList(list: typeof completedTransfers) {
    for (const row of list.value) transferMap.delete(row.transfer_id)
    list.value = []
    scheduleProgressFlush()
  }

  function setPriority(ids: readonly string[], priority: TransferPriority) {
    for (const id of ids) {
      const row = transferMap.get(id)
      if (row) row.priority = priority
    }
    scheduleProgressFlush()
  }

  function pauseQueue() {
    isQueueProcessing.value = false
  }

  function processQueue() {
    isQueueProcessing.value = true
    wakePausedWaiters()
  }

  function toggleProcessQueue() {
    if (isQueueProcessing.value) pauseQueue()
    else processQueue()
  }

  /** Paused, and not on the way out through a cancel-all. */
  const isHeld = () => !isQueueProcessing.value && !isCancellingAll.value

  async function waitIfQueuePaused(): Promise<void> {
    while (isHeld()) {
      await new Promise<void>((resolve) => pausedWaiters.push(resolve))
    }
  }

  /** While the queue is paused, the wait for it to go on; nothing when it runs (or everything is being cancelled). */
  function holdIfPaused(): Promise<void> | undefined {
    return isHeld() ? waitIfQueuePaused() : undefined
  }

  /** Runs work over the items with up to n (1..10) workers; one item's error does not stop the others. */
  async function runWithConcurrency<T>(items: readonly T[], n: number, work: (item: T) => Promise<unknown>) {
    let next = 0
    const worker = async () => {
      while (next < items.length && !isCancellingAll.value) {
        const item = items[next++]!
        try {
          await work(item)
        } catch (error) {
          console.error('Error in concurrent transfer:', error)
        }
      }
    }
    const count = Math.min(clampConcurrency(n), items.length)
    await Promise.all(Array.from({ length: count }, worker))
  }

  const transfers = computed<TransferRow[]>({
    get() {
      void repaintCount.value
      return [...activeTransfers.value, ...completedTransfers.value, ...failedTransfers.value]
    },
    set(rows) {
      transferMap.clear()
      activeRunningIds.clear()
      const active: TransferRow[] = []
      const completed: TransferRow[] = []
      const failed: TransferRow[] = []
      for (const row of rows) {
        transferMap.set(row.transfer_id, row)
        if (row.is_complete) (row.error ? failed : completed).push(row)
        else {
          active.push(row)
          if (row.status === 'transferring' || row.speed_bytes_per_sec > 0) activeRunningIds.add(row.transfer_id)
        }
      }
      activeTransfers.value = active
      completedTransfers.value = completed
      failedTransfers.value = failed
      scheduleProgressFlush()
    },
  })

  const totalTransferSpeed = computed(() => {
    void repaintCount.value
    const active = activeTransfers.value
    if (activeRunningIds.size) {
      let sum = 0
      for (const id of activeRunningIds) sum += transferMap.get(id)?.speed_bytes_per_sec ?? 0
      return sum
    }
    return active.reduce((sum, row) => sum + (row.speed_bytes_per_sec || 0), 0)
  })
  const totalActiveBytes = computed(() => {
    void repaintCount.value
    return activeTransfers.value.reduce((sum, row) => sum + (row.total_bytes || 0), 0)
  })
  const totalTransferredBytes = computed(() => {
    void repaintCount.value
    return activeTransfers.value.reduce((sum, row) => sum + (row.bytes_transferred || 0), 0)
  })
  const overallProgressPercent = computed(() => {
    const total = totalActiveBytes.value
    if (total <= 0) return 0
    return Math.min(100, Math.round((totalTransferredBytes.value / total) * 100))
  })

  return {
    transfers,
    activeTransfers,
    completedTransfers,
    failedTransfers,
    cancelledTransfers,
    cancelledTransferIds,
    transferMap,
    activeRunningIds,
    activeWorkersNotifiers,
    lastCancelAt,
    isQueueProcessing,
    isCancellingAll,
    repaintCount,
    maxSimultaneousTransfers,
    autoRemoveSuccessful,
    totalTransferSpeed,
    totalActiveBytes,
    totalTransferredBytes,
    overallProgressPercent,
    scheduleNewTransfersFlush,
    flushNewTransfersNow,
    scheduleProgressFlush,
    completeTransferItem,
    failTransferItem,
    cancelTransfer,
    cancelAllTransfers,
    stopAndRemoveAllQueued,
    removeTransfer: (id: string) => removeTransfers([id]),
    removeTransfers,
    clearCompletedTransfers: () => dropList(completedTransfers),
    clearFailedTransfers: () => dropList(failedTransfers),
    clearAllTransfers: () => {
      dropList(completedTransfers)
      dropList(failedTransfers)
    },
    setPriority,
    pauseQueue,
    processQueue,
    toggleProcessQueue,
    waitIfQueuePaused,
    holdIfPaused,
    runWithConcurrency,
  }
}

export type TransferQueue = ReturnType<typeof useTransferQueue>

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, removeFakeBridge } from '../fake-bridge'
import {
  CANCELLED_BY_USER, clampConcurrency, parseMaxTransfers, useTransferQueue,
} from '../../app/stores/transfers/queue'
import type { TransferRow } from '../../app/types/transfers'

const row = (id: string, fields: Partial<TransferRow> = {}): TransferRow => ({
  transfer_id: id, file_name: id, direction: 'upload', bytes_transferred: 0, total_bytes: 10, speed_bytes_per_sec: 0,
  is_complete: false, local_path: `/l/${id}`, remote_path: `/r/${id}`, session_id: 's1', server_url: 'sftp://a@h',
  priority: 'Normal', status: 'queued', ...fields,
})

let bridge: ReturnType<typeof installFakeBridge>
const sent = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd)

beforeEach(() => {
  localStorage.clear()
  bridge = installFakeBridge(() => ({ ok: null }))
})
afterEach(() => {
  removeFakeBridge()
  vi.useRealTimers()
})

describe('settings of the queue', () => {
  it.each([
    [null, 3], ['0', 3], ['', 3], ['abc', 3], ['5', 5], ['12', 12],
  ])('a stored maximum of %j gives %i', (stored, expected) => {
    expect(parseMaxTransfers(stored)).toBe(expected)
  })

  it.each([[25, 10], [10, 10], [3, 3], [1, 1], [0, 1], [-4, 1], [Number.NaN, 1]])('clamps %d workers to %d', (n, expected) => {
    expect(clampConcurrency(n)).toBe(expected)
  })

  it('writes the maximum back as text and reads a broken one as 3', () => {
    localStorage.setItem('brinvale_max_transfers', 'abc')
    const queue = useTransferQueue()
    expect(queue.maxSimultaneousTransfers.value).toBe(3)
    queue.maxSimultaneousTransfers.value = 7
    expect(localStorage.getItem('brinvale_max_transfers')).toBe('7')
  })
})

describe('runWithConcurrency', () => {
  it.each([[0, 1], [1, 1], [3, 3], [25, 10]])('with %i runs at most %i at once, in order, past a failing item', async (n, most) => {
    const queue = useTransferQueue()
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    let running = 0
    let peak = 0
    const started: number[] = []
    const items = Array.from({ length: 30 }, (_, index) => index)
    await queue.runWithConcurrency(items, n, async (item) => {
      started.push(item)
      running += 1
      peak = Math.max(peak, running)
      await new Promise((resolve) => setTimeout(resolve, 1))
      running -= 1
      if (item === 4) throw new Error('boom')
    })
    expect(peak).toBe(most)
    expect(started).toEqual(items)
    expect(errors).toHaveBeenCalledWith('Error in concurrent transfer:', expect.any(Error))
    errors.mockRestore()
  })

  it('takes no further item once a global cancel starts', async () => {
    const queue = useTransferQueue()
    const done: number[] = []
    await queue.runWithConcurrency([1, 2, 3, 4], 1, async (item) => {
      done.push(item)
      if (item === 2) void queue.cancelAllTransfers()
    })
    expect(done).toEqual([1, 2])
  })
})

describe('finishing rows', () => {
  it('bundles new rows for 60 ms and leaves out those finished meanwhile', () => {
    vi.useFakeTimers()
    const queue = useTransferQueue()
    queue.scheduleNewTransfersFlush(row('a'))
    queue.scheduleNewTransfersFlush(row('b'))
    vi.advanceTimersByTime(59)
    expect(queue.activeTransfers.value).toEqual([])
    void queue.cancelTransfer('b')
    vi.advanceTimersByTime(1)
    expect(queue.activeTransfers.value.map((r) => r.transfer_id)).toEqual(['a'])
  })

  it('repaints on the next frame after a quiet spell, and at most four times a second while files keep finishing', () => {
    vi.useFakeTimers()
    const queue = useTransferQueue()
    queue.transfers.value = Array.from({ length: 200 }, (_, index) => row(`f${index}`))
    vi.advanceTimersByTime(1000)
    const start = queue.repaintCount.value
    queue.completeTransferItem('f0', 10)
    vi.advanceTimersByTime(20)
    expect(queue.repaintCount.value).toBe(start + 1)
    // one file every 5 ms for a second
    for (let index = 1; index <= 200; index++) {
      if (index < 200) queue.completeTransferItem(`f${index}`, 10)
      vi.advanceTimersByTime(5)
    }
    expect(queue.repaintCount.value - start).toBeLessThanOrEqual(1 + 4)
    vi.advanceTimersByTime(300)
    expect(queue.activeTransfers.value).toEqual([])
    expect(queue.completedTransfers.value).toHaveLength(200)
    const settled = queue.repaintCount.value
    vi.advanceTimersByTime(1000)
    expect(queue.repaintCount.value).toBe(settled)
  })

  it('keeps a cancelled row cancelled when its success arrives, and lists a cancelled one that then fails once, with the command\'s text', () => {
    const queue = useTransferQueue()
    queue.transfers.value = [row('ok'), row('bad')]
    void queue.cancelTransfer('ok')
    void queue.cancelTransfer('bad')
    queue.completeTransferItem('ok', 10)
    queue.failTransferItem('bad', 'Transfer cancelled by user')
    expect(queue.completedTransfers.value).toEqual([])
    expect(queue.failedTransfers.value.map((r) => [r.transfer_id, r.error])).toEqual([
      ['bad', 'Transfer cancelled by user'], ['ok', CANCELLED_BY_USER],
    ])
    expect(sent('sftp_cancel_transfer').map((call) => call.args)).toEqual([{ transferId: 'ok' }, { transferId: 'bad' }])
  })

  it('finishes a row whose progress reported an error as failed, and drops successes when asked to', () => {
    const queue = useTransferQueue()
    queue.transfers.value = [row('x', { error: 'disk full', status: 'failed' }), row('y')]
    queue.autoRemoveSuccessful.value = true
    queue.completeTransferItem('x', 10)
    queue.completeTransferItem('y', 10)
    expect(queue.failedTransfers.value.map((r) => r.transfer_id)).toEqual(['x'])
    expect(queue.completedTransfers.value).toEqual([])
    expect(queue.transferMap.has('y')).toBe(false)
    expect(localStorage.getItem('brinvale_auto_remove_successful')).toBe('true')
  })
})

describe('cancelling everything', () => {
  it('cancels active and held rows once each and resets the back end once, 350 ms after the last cancel', async () => {
    vi.useFakeTimers()
    const clearFolderProgress = vi.fn()
    const queue = useTransferQueue({ clearFolderProgress })
    queue.transfers.value = [row('a', { status: 'transferring', speed_bytes_per_sec: 5 }), row('b')]
    queue.scheduleNewTransfersFlush(row('held'))
    await queue.cancelAllTransfers()
    expect(queue.activeTransfers.value).toEqual([])
    expect(queue.failedTransfers.value.map((r) => [r.transfer_id, r.error, r.status])).toEqual([
      ['a', CANCELLED_BY_USER, 'failed'], ['b', CANCELLED_BY_USER, 'failed'], ['held', CANCELLED_BY_USER, 'failed'],
    ])
    expect(queue.cancelledTransfers.value).toHaveLength(3)
    expect(queue.totalTransferSpeed.value).toBe(0)
    expect(clearFolderProgress).toHaveBeenCalled()
    // a row scheduled during the cancel is neither registered nor held
    queue.scheduleNewTransfersFlush(row('late'))
    expect(queue.transferMap.has('late')).toBe(false)

    await vi.advanceTimersByTimeAsync(200)
    await queue.cancelAllTransfers()
    await vi.advanceTimersByTimeAsync(349)
    expect(sent('sftp_reset_cancel_transfers')).toHaveLength(0)
    expect(queue.isCancellingAll.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(sent('sftp_reset_cancel_transfers')).toHaveLength(1)
    expect(sent('sftp_cancel_all_transfers')).toHaveLength(2)
    expect(queue.isCancellingAll.value).toBe(false)
  })

  it('after "Stop and remove all" the queue stays paused; workers waiting on it during the cancel end', async () => {
    vi.useFakeTimers()
    const queue = useTransferQueue()
    queue.pauseQueue()
    let woke = false
    const waiting = queue.waitIfQueuePaused().then(() => { woke = true })
    queue.transfers.value = [row('a'), row('done', { is_complete: true, status: 'completed' })]
    await queue.stopAndRemoveAllQueued()
    await waiting
    expect(woke).toBe(true)
    expect(queue.failedTransfers.value).toEqual([])
    expect([...queue.transferMap.keys()]).toEqual(['done'])
    expect(queue.isQueueProcessing.value).toBe(false)

    await vi.advanceTimersByTimeAsync(350)
    let next = false
    const later = queue.waitIfQueuePaused().then(() => { next = true })
    await vi.advanceTimersByTimeAsync(1000)
    expect(next).toBe(false)
    queue.processQueue()
    await later
    expect(next).toBe(true)
  })
})

describe('derived values', () => {
  it('sums the running speeds and caps the progress at 100', () => {
    const queue = useTransferQueue()
    queue.transfers.value = [
      row('a', { status: 'transferring', speed_bytes_per_sec: 100, total_bytes: 100, bytes_transferred: 150 }),
      row('b'),
    ]
    expect(queue.totalTransferSpeed.value).toBe(100)
    expect(queue.overallProgressPercent.value).toBe(100)
    queue.transfers.value = [row('b', { total_bytes: 300, bytes_transferred: 1 }), row('c', { speed_bytes_per_sec: 3 })]
    expect(queue.totalTransferSpeed.value).toBe(3)
    expect(queue.overallProgressPercent.value).toBe(0)
    queue.setPriority(['c'], 'Highest')
    expect(queue.activeTransfers.value.map((r) => [r.transfer_id, r.priority])).toEqual([['b', 'Normal'], ['c', 'Highest']])
  })
})

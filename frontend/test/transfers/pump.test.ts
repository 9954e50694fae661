import { describe, expect, it } from 'vitest'
import { TransferPump, type PumpTask, type ReleaseWorker } from '../../app/stores/transfers/pump'
import { flush } from '../fake-bridge'

const task = (id: string): PumpTask<string> => ({ transferId: id, file: id, destination: `/to/${id}` })

function filledPump(ids: string[]) {
  const pump = new TransferPump<string>()
  for (const id of ids) pump.push(task(id))
  pump.finishScanning()
  return pump
}

/** Work whose end the test decides: `release` lets the worker go on, `settle` ends the work. */
function heldWork(log: string[]) {
  const held = new Map<string, { release: ReleaseWorker; settle: () => void }>()
  const work = (t: PumpTask<string>, release: ReleaseWorker) => new Promise<void>((settle) => {
    log.push(`start ${t.transferId}`)
    held.set(t.transferId, { release, settle })
  })
  return { held, work }
}

describe('the workers of a pump', () => {
  it('a released worker starts its next task in the same turn, before the released work goes on', async () => {
    const log: string[] = []
    const { held, work } = heldWork(log)
    let ended = false
    const run = filledPump(['a', 'b', 'c']).runWorkers(1, work).then(() => { ended = true })
    expect(log).toEqual(['start a'])
    held.get('a')!.release()
    log.push('bookkeeping a')
    held.get('a')!.settle()
    expect(log).toEqual(['start a', 'start b', 'bookkeeping a'])

    // a work that never releases frees its worker when it settles, as before
    held.get('b')!.settle()
    await flush()
    expect(log.at(-1)).toBe('start c')

    // the run ends only once every work has settled, released or not
    held.get('c')!.release()
    held.get('c')!.release()
    await flush()
    expect(ended).toBe(false)
    held.get('c')!.settle()
    await run
    expect(log.filter((line) => line.startsWith('start'))).toEqual(['start a', 'start b', 'start c'])
  })

  it.each([1, 2, 3])('with %i workers, never more tasks unreleased than workers, and every task runs once', async (n) => {
    const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g']
    const started: string[] = []
    let unreleased = 0
    let most = 0
    const run = filledPump(ids).runWorkers(n, async (t, release) => {
      started.push(t.transferId)
      unreleased += 1
      most = Math.max(most, unreleased)
      await flush()
      unreleased -= 1
      release()
      await flush()
    })
    await run
    expect(started).toEqual(ids)
    expect(most).toBe(n)
  })

  it('holds a worker while the hook before each task answers a promise, and not when it answers nothing', async () => {
    const log: string[] = []
    const { held, work } = heldWork(log)
    let open: () => void = () => {}
    let paused = true
    const run = filledPump(['a', 'b']).runWorkers(1, work, {
      beforeTask: () => (paused ? new Promise<void>((resolve) => { open = resolve }) : undefined),
    })
    await flush()
    expect(log).toEqual([])
    paused = false
    open()
    await flush()
    expect(log).toEqual(['start a'])
    held.get('a')!.release()
    expect(log).toEqual(['start a', 'start b'])
    held.get('a')!.settle()
    held.get('b')!.settle()
    await run
  })
})

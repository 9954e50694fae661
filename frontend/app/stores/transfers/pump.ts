/** One file of a batch: its id made in advance, its entry and its full destination. */
export interface PumpTask<Entry> {
  transferId: string
  file: Entry
  destination: string
  skipConflictCheck?: boolean
}

export interface PumpHooks<Entry> {
  onEnqueue?: (task: PumpTask<Entry>) => void
  onFinishScanning?: () => void
}

export interface RunWorkersOptions<Entry> {
  shouldStop?: () => boolean
  /** Runs before each task; a promise it answers holds the worker until it settles (a paused queue). */
  beforeTask?: () => Promise<void> | undefined
  onTaskError?: (error: unknown, task: PumpTask<Entry>) => void
}

/**
 * Handed to each task's work: calling it lets the task's worker go on to its next task
 * before the work has ended (once its command has answered and only its bookkeeping is
 * left). Calling it again, or the work ending after it, changes nothing.
 */
export type ReleaseWorker = () => void

/**
 * The hand-over point between a folder crawl and the workers of a batch: tasks arrive
 * while the crawl runs, first in first out, each transfer id accepted once; idle
 * workers wait for the next task or for the end of the scan.
 */
export class TransferPump<Entry> {
  private readonly queue: PumpTask<Entry>[] = []
  private head = 0
  private readonly seen = new Set<string>()
  private waiting: (() => void)[] = []
  private scanning = true

  constructor(private readonly hooks: PumpHooks<Entry> = {}) {}

  get pending(): number {
    return this.queue.length - this.head
  }

  get isScanning(): boolean {
    return this.scanning
  }

  /** Wakes every waiting worker. */
  readonly notify = () => {
    const waiting = this.waiting
    this.waiting = []
    for (const wake of waiting) wake()
  }

  push(task: PumpTask<Entry>): boolean {
    if (this.seen.has(task.transferId)) return false
    this.seen.add(task.transferId)
    this.queue.push(task)
    this.hooks.onEnqueue?.(task)
    this.notify()
    return true
  }

  finishScanning() {
    this.scanning = false
    this.hooks.onFinishScanning?.()
    this.notify()
  }

  private take(): PumpTask<Entry> | undefined {
    if (this.head >= this.queue.length) return undefined
    const task = this.queue[this.head]!
    this.queue[this.head] = undefined as never
    this.head += 1
    if (this.head > 1024 && this.head * 2 > this.queue.length) {
      this.queue.splice(0, this.head)
      this.head = 0
    }
    return task
  }

  /**
   * Drains the pump with n workers, each running one task at a time; resolves once every
   * worker has ended and the work of every task has settled. A worker goes on when its
   * task's work releases it or settles; a release starts the next task in the same turn,
   * so that the next command leaves before the released task's remaining work runs.
   */
  runWorkers(n: number, work: (task: PumpTask<Entry>, release: ReleaseWorker) => Promise<unknown>,
    options: RunWorkersOptions<Entry> = {}): Promise<void> {
    const stop = options.shouldStop ?? (() => false)
    return new Promise<void>((resolve) => {
      const count = Math.max(1, n)
      let workers = count
      let unsettled = 0
      const settle = () => {
        if (workers === 0 && unsettled === 0) resolve()
      }
      const end = () => {
        workers -= 1
        settle()
      }
      const next = () => {
        if (stop()) return end()
        const hold = options.beforeTask?.()
        if (hold) void hold.then(takeNext, takeNext)
        else takeNext()
      }
      const takeNext = () => {
        if (stop()) return end()
        const task = this.take()
        if (!task) {
          if (!this.scanning) return end()
          this.waiting.push(() => queueMicrotask(next))
          return
        }
        unsettled += 1
        let released = false
        const release = () => {
          if (released) return
          released = true
          next()
        }
        let running: Promise<unknown>
        try {
          running = Promise.resolve(work(task, release))
        } catch (error) {
          running = Promise.reject(error)
        }
        void running
          .catch((error) => options.onTaskError?.(error, task))
          .catch(() => {})
          .then(() => {
            unsettled -= 1
            release()
            settle()
          })
      }
      for (let i = 0; i < count; i++) next()
    })
  }
}

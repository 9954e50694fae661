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
  beforeTask?: () => Promise<void>
  onTaskError?: (error: unknown, task: PumpTask<Entry>) => void
}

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

  async runWorkers(n: number, work: (task: PumpTask<Entry>) => Promise<unknown>, options: RunWorkersOptions<Entry> = {}) {
    const stop = options.shouldStop ?? (() => false)
    const worker = async () => {
      for (;;) {
        if (stop()) return
        if (options.beforeTask) await options.beforeTask()
        if (stop()) return
        const task = this.take()
        if (task) {
          try {
            await work(task)
          } catch (error) {
            options.onTaskError?.(error, task)
          }
          continue
        }
        if (!this.scanning) return
        await new Promise<void>((resolve) => this.waiting.push(resolve))
      }
    }
    await Promise.all(Array.from({ length: Math.max(1, n) }, worker))
  }
}

/** An event as the host delivers it to local handlers. */
export interface ShellEvent<T> {
  event: string
  payload: T
}

export type EventCallback<T> = (event: ShellEvent<T>) => void

// One entry per registration, so the same function listened twice is also
// removed one registration at a time.
interface Registration {
  handler: EventCallback<unknown>
}

const registrations = new Map<string, Set<Registration>>()

/** Registers a local handler for an event name; returns the function that removes it. */
export function addListener<T>(name: string, handler: EventCallback<T>): () => void {
  const entry: Registration = { handler: handler as EventCallback<unknown> }
  let set = registrations.get(name)
  if (!set) {
    set = new Set()
    registrations.set(name, set)
  }
  set.add(entry)
  return () => {
    const current = registrations.get(name)
    if (!current) return
    current.delete(entry)
    if (current.size === 0) registrations.delete(name)
  }
}

/** Calls every local handler of the event; a failing handler does not stop the others. */
export function dispatchEvent(name: string, payload: unknown): void {
  const set = registrations.get(name)
  if (!set) return
  for (const { handler } of [...set]) {
    try {
      handler({ event: name, payload })
    } catch (error) {
      console.error(`Handler for event "${name}" failed:`, error)
    }
  }
}

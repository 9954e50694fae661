/**
 * Subscription changes waiting to travel with the page's next command. The host applies
 * the ones a message carries before the command itself (listens before unlistens, as the
 * page made them), so a handler registered here is subscribed with the host before any
 * command sent after it; without such a command they go alone a moment later.
 */
export interface SubscriptionChanges {
  listen?: string[]
  unlisten?: string[]
}

let listens: string[] = []
let unlistens: string[] = []
let alone: ReturnType<typeof setTimeout> | null = null
let sendAlone: ((changes: SubscriptionChanges) => void) | null = null

/** Who posts the changes that no command took along (set by the event module). */
export function setAloneSender(send: (changes: SubscriptionChanges) => void): void {
  sendAlone = send
}

export function queueSubscriptionChange(event: string, listen: boolean): void {
  ;(listen ? listens : unlistens).push(event)
  if (alone === null) {
    alone = setTimeout(() => {
      alone = null
      const changes = takeSubscriptionChanges()
      if (changes) sendAlone?.(changes)
    }, 0)
  }
}

/**
 * The waiting changes, now owned by the caller; null when there are none. Nothing is
 * left to go alone then, so the timer for that stops: a command per file need not leave
 * a timer per file behind.
 */
export function takeSubscriptionChanges(): SubscriptionChanges | null {
  if (!listens.length && !unlistens.length) return null
  if (alone !== null) {
    clearTimeout(alone)
    alone = null
  }
  const changes: SubscriptionChanges = {}
  if (listens.length) changes.listen = listens
  if (unlistens.length) changes.unlisten = unlistens
  listens = []
  unlistens = []
  return changes
}

import type { UnlistenFn } from '~/shell'

/**
 * A subscription made at most once: `attach` subscribes unless that is under way or done,
 * and answers whether this call made the attempt. A failed attempt is logged as a warning
 * naming the event, and the next call tries again.
 */
export function subscriptionOnce(event: string, subscribe: () => Promise<UnlistenFn>) {
  let listening = false
  let unsubscribe: UnlistenFn | null = null
  return async function attach(): Promise<boolean> {
    if (listening || unsubscribe) return false
    listening = true
    try {
      unsubscribe = await subscribe()
    } catch (error) {
      listening = false
      console.warn(`Failed to listen to ${event}`, error)
    }
    return true
  }
}

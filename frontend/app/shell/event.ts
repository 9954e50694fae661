import { invoke } from './invoke'
import { addListener, type EventCallback } from './listeners'
import { queueSubscriptionChange, setAloneSender } from './subscriptions'

export type UnlistenFn = () => Promise<void>

/**
 * Subscribes to a host event. Resolves with a function that removes the handler
 * and tells the host; calling that function again does nothing.
 */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  // Registered before the host confirms, so nothing it emits right after
  // subscribing is missed.
  const remove = addListener(event, handler)
  try {
    await invoke('plugin:event|listen', { event })
  } catch (error) {
    remove()
    throw error
  }

  let active = true
  return async () => {
    if (!active) return
    active = false
    remove()
    await invoke('plugin:event|unlisten', { event })
  }
}

// Changes that no command took along go as the plain subscription calls, listens first.
setAloneSender((changes) => {
  for (const event of changes.listen ?? []) invoke('plugin:event|listen', { event }).catch(() => {})
  for (const event of changes.unlisten ?? []) invoke('plugin:event|unlisten', { event }).catch(() => {})
})

/**
 * Subscribes to a host event without a message of its own, for an event that only the
 * command sent next can cause (a transfer's progress): the handler is in place at once
 * and the host takes the subscription with that command, before running it. Answers the
 * function that stops listening the same way; calling it again does nothing.
 */
export function listenAlong<T>(event: string, handler: EventCallback<T>): () => void {
  const remove = addListener(event, handler)
  queueSubscriptionChange(event, true)
  let active = true
  return () => {
    if (!active) return
    active = false
    remove()
    queueSubscriptionChange(event, false)
  }
}

import { invoke } from './invoke'
import { addListener, type EventCallback } from './listeners'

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

import { ref, type Ref } from 'vue'
import { appWindow, type UnlistenFn } from '../shell'
import { inDesktopShell } from './desktopShell'

export interface MaximizedStateWarnings {
  /** Logged when the first reading or the subscription to resize events fails. */
  setup: string
  /** Logged when a reading after a resize event fails. */
  refresh: string
}

export interface MaximizedState {
  isMaximized: Ref<boolean>
  /** True once the state was read and resize events are followed. */
  ready: Ref<boolean>
  start: () => Promise<void>
  refresh: () => Promise<void>
  stop: () => void
}

/**
 * Follows whether the window is maximised: read once by `start` and again
 * after every "brinvale://resize" event. Outside the desktop shell it stays
 * false and `start` does nothing. After `stop`, a subscription that completes
 * late is dropped at once and late readings change nothing.
 */
export function useMaximizedState(warnings: MaximizedStateWarnings): MaximizedState {
  const isMaximized = ref(false)
  const ready = ref(false)
  let stopped = false
  let unlisten: UnlistenFn | null = null
  // Readings may overlap when resize events come in quick succession; only
  // the latest one started decides.
  let readings = 0

  async function read(warning: string): Promise<boolean> {
    const reading = ++readings
    try {
      const maximized = await appWindow.isMaximized()
      if (!stopped && reading === readings) isMaximized.value = maximized === true
      return true
    } catch (error) {
      console.warn(warning, error)
      return false
    }
  }

  async function refresh(): Promise<void> {
    if (stopped || !inDesktopShell()) return
    await read(warnings.refresh)
  }

  async function start(): Promise<void> {
    if (stopped || !inDesktopShell()) return
    const readOk = await read(warnings.setup)
    let off: UnlistenFn
    try {
      off = await appWindow.onResized(() => {
        void refresh()
      })
    } catch (error) {
      console.warn(warnings.setup, error)
      return
    }
    if (stopped) {
      drop(off)
      return
    }
    unlisten = off
    ready.value = readOk
  }

  function drop(off: UnlistenFn) {
    off().catch((error: unknown) => console.warn(warnings.setup, error))
  }

  function stop() {
    stopped = true
    ready.value = false
    const off = unlisten
    unlisten = null
    if (off) drop(off)
  }

  return { isMaximized, ready, start, refresh, stop }
}

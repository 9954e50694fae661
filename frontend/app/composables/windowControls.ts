import { appWindow } from '../shell'
import { useMaximizedState } from './maximizedState'

export const WINDOW_CONTROLS_WARNINGS = Object.freeze({
  setup: 'WindowControls initialization error:',
  refresh: 'Failed to check maximized state:',
  minimize: 'Failed to minimize window:',
  toggleMaximize: 'Failed to toggle maximize window:',
  close: 'Failed to close window:',
})

/**
 * The behaviour of the three window buttons. Until `start` has read the
 * window's state and subscribed to its resize events the buttons do nothing,
 * which is also what they do outside the desktop shell.
 */
export function useWindowControls() {
  const state = useMaximizedState({ setup: WINDOW_CONTROLS_WARNINGS.setup, refresh: WINDOW_CONTROLS_WARNINGS.refresh })

  async function minimize(): Promise<void> {
    if (!state.ready.value) return
    try {
      await appWindow.minimize()
    } catch (error) {
      console.warn(WINDOW_CONTROLS_WARNINGS.minimize, error)
    }
  }

  async function toggleMaximize(): Promise<void> {
    if (!state.ready.value) return
    try {
      await appWindow.toggleMaximize()
    } catch (error) {
      console.warn(WINDOW_CONTROLS_WARNINGS.toggleMaximize, error)
      return
    }
    await state.refresh()
  }

  async function close(): Promise<void> {
    if (!state.ready.value) return
    try {
      await appWindow.close()
    } catch (error) {
      console.warn(WINDOW_CONTROLS_WARNINGS.close, error)
    }
  }

  return {
    isMaximized: state.isMaximized,
    ready: state.ready,
    start: state.start,
    stop: state.stop,
    minimize,
    toggleMaximize,
    close,
  }
}

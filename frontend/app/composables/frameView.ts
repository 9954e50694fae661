import { ref, watch, type Ref } from 'vue'
import { ACTIVE_TAB_STORAGE_KEY } from '../utils/storageKeys'

/** Which layer of the frame is visible. */
export type FrameView = 'terminal' | 'sftp'

export type ViewAction = 'toggleView' | 'switchToTerminal' | 'switchToFiles'

/** The stored view, or null when nothing usable is stored. */
export function readStoredView(storage: Storage = localStorage): FrameView | null {
  const stored = storage.getItem(ACTIVE_TAB_STORAGE_KEY)
  return stored === 'terminal' || stored === 'sftp' ? stored : null
}

/**
 * The view after a view action. An FTP or FTPS session has no terminal, so
 * while one is active `toggleView` always leads to the files view and
 * `switchToTerminal` changes nothing.
 */
export function viewAfterAction(action: ViewAction, view: FrameView, ftpSessionActive: boolean): FrameView {
  switch (action) {
    case 'toggleView':
      if (ftpSessionActive) return 'sftp'
      return view === 'terminal' ? 'sftp' : 'terminal'
    case 'switchToTerminal':
      return ftpSessionActive ? view : 'terminal'
    case 'switchToFiles':
      return 'sftp'
  }
}

/** The frame's view, "terminal" at first; every change is stored at once. */
export function useFrameView(storage: Storage = localStorage): {
  view: Ref<FrameView>
  restoreView: () => void
} {
  const view = ref<FrameView>('terminal')
  watch(view, (value) => storage.setItem(ACTIVE_TAB_STORAGE_KEY, value), { flush: 'sync' })

  function restoreView() {
    const stored = readStoredView(storage)
    if (stored) view.value = stored
  }

  return { view, restoreView }
}

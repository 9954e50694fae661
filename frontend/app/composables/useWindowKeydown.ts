import { onScopeDispose, watch } from 'vue'

/**
 * Listens to key presses on the window, in the capture phase, while `active`
 * answers true. The listener is added and removed as that answer changes and
 * removed for good when the calling component unmounts (or its scope ends).
 */
export function useWindowKeydown(active: () => boolean, listener: (event: KeyboardEvent) => void): void {
  let attached = false
  const onKeydown = (event: KeyboardEvent) => listener(event)

  function attach(on: boolean) {
    if (on === attached || typeof window === 'undefined') return
    if (on) window.addEventListener('keydown', onKeydown, true)
    else window.removeEventListener('keydown', onKeydown, true)
    attached = on
  }

  watch(() => active(), attach, { immediate: true })
  onScopeDispose(() => attach(false))
}

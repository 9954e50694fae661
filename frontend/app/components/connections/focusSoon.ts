import { nextTick } from 'vue'

/**
 * Focuses and selects an input at the next rendering and again after 30 ms and 100 ms
 * (an opening transition can take the focus away). A later try leaves an input that has
 * the focus alone: the user may already be typing, and selecting their text would let
 * the next key replace it.
 */
export function focusSoon(target: () => HTMLInputElement | null | undefined): void {
  const focus = (again: boolean) => {
    const input = target()
    if (!input || (again && document.activeElement === input)) return
    input.focus()
    input.select()
  }
  void nextTick(() => focus(false))
  setTimeout(() => focus(true), 30)
  setTimeout(() => focus(true), 100)
}

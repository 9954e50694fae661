import { nextTick } from 'vue'

/** Focuses and selects an input at the next rendering and again after 30 ms and 100 ms (opening transitions take the focus away). */
export function focusSoon(target: () => HTMLInputElement | null | undefined): void {
  const focus = () => {
    const input = target()
    if (!input) return
    input.focus()
    input.select()
  }
  void nextTick(focus)
  setTimeout(focus, 30)
  setTimeout(focus, 100)
}

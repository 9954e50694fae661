import { nextTick } from 'vue'
import { focusStaysInDialog } from '~/composables/useDialogFocus'

/**
 * Focuses and selects an input at the next rendering and again after 30 ms and 100 ms
 * (an opening transition can take the focus away). A later try leaves the focus alone
 * while it is in the input or anywhere else in its dialog: the user may already be
 * typing, there or in the next field, and taking the focus back would let the next keys
 * replace what was typed.
 */
export function focusSoon(target: () => HTMLInputElement | null | undefined): void {
  const focus = (again: boolean) => {
    const input = target()
    if (!input || (again && focusStaysInDialog(input))) return
    input.focus()
    input.select()
  }
  void nextTick(() => focus(false))
  setTimeout(() => focus(true), 30)
  setTimeout(() => focus(true), 100)
}

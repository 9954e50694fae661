import { nextTick, onScopeDispose, type Ref } from 'vue'

export const SECOND_FOCUS_DELAY_MS = 50

const DIALOG = '[role="dialog"], [role="alertdialog"]'

/**
 * Whether the focus is still where the user put it after a field was focused: in the
 * field, anywhere in the dialog that holds it (the user has moved on to its next field),
 * or in another dialog (one that opened above it meanwhile, as the master password
 * dialog opens above the password prompt). A later try to focus the field then leaves
 * the focus alone: taking it back and selecting the text would let the next keys
 * replace what was typed, or land in a dialog the user is not looking at.
 */
export function focusStaysInDialog(field: HTMLElement): boolean {
  const active = document.activeElement
  if (!active) return false
  return active === field || active.closest(DIALOG) !== null
}

/**
 * Focuses an input after the next render and, where asked, once more a moment
 * later (the dialog's opening transition can take the first focus away), each
 * time selecting the range `select` answers. The second try leaves the focus
 * alone while it is in the input or in any dialog (`focusStaysInDialog`).
 */
export function useDialogFocus(input: Ref<HTMLInputElement | null>, select: () => [number, number] | null) {
  let timer: ReturnType<typeof setTimeout> | null = null

  function focusOnce() {
    const element = input.value
    if (!element) return
    element.focus()
    const range = select()
    if (range) element.setSelectionRange(range[0], range[1])
  }

  async function focus(twice = true) {
    await nextTick()
    focusOnce()
    if (!twice) return
    if (timer !== null) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      if (input.value && focusStaysInDialog(input.value)) return
      focusOnce()
    }, SECOND_FOCUS_DELAY_MS)
  }

  onScopeDispose(() => {
    if (timer !== null) clearTimeout(timer)
  })
  return { focus }
}

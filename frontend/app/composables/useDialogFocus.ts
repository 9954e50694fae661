import { nextTick, onScopeDispose, type Ref } from 'vue'

export const SECOND_FOCUS_DELAY_MS = 50

/**
 * Focuses an input after the next render and, where asked, once more a moment
 * later (the dialog's opening transition can take the first focus away), each
 * time selecting the range `select` answers. The second try leaves an input
 * that still has the focus alone: the user may already be typing into it, and
 * selecting their text would let the next key replace it.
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
      if (input.value && document.activeElement === input.value) return
      focusOnce()
    }, SECOND_FOCUS_DELAY_MS)
  }

  onScopeDispose(() => {
    if (timer !== null) clearTimeout(timer)
  })
  return { focus }
}

import { onScopeDispose, ref, watch } from 'vue'
import type { TransferToast } from '~/stores/sftp'

export interface BrowserToast {
  message: string
  isError: boolean
  /** A running step (it names the work under way) rather than its outcome. */
  isLoading: boolean
}

/** The browser's one toast: the last message shown, gone after its time or when dismissed. */
export function useBrowserToast(transferToast: () => TransferToast | null) {
  const toast = ref<BrowserToast | null>(null)
  let timer: ReturnType<typeof setTimeout> | null = null

  /** Shows a message for `duration` ms; 0 means the default time (10 s for a running step, else 3.5 s). */
  function showToast(message: string, isError = false, isLoading = false, duration = 3500) {
    if (timer) clearTimeout(timer)
    toast.value = { message, isError, isLoading }
    const wait = duration === 0 ? (isLoading ? 10_000 : 3500) : duration
    timer = setTimeout(() => { toast.value = null }, wait)
  }

  function dismiss() {
    toast.value = null
  }

  // The transfers report through the store; their messages stay a little longer.
  watch(transferToast, (value) => { if (value) showToast(value.message, value.isError, false, 4500) })

  onScopeDispose(() => { if (timer) clearTimeout(timer) })

  return { toast, showToast, dismiss }
}

export type BrowserToasts = ReturnType<typeof useBrowserToast>

import { onScopeDispose, ref } from 'vue'

export interface TimedMessage {
  text: string
  error: boolean
}

/**
 * A message line that disappears by itself. A newer message replaces the one
 * shown, and its time counts from its own appearance.
 */
export function useTimedMessage() {
  const message = ref<TimedMessage | null>(null)
  let timer: ReturnType<typeof setTimeout> | null = null

  function stopTimer() {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function show(text: string, error: boolean, durationMs: number) {
    stopTimer()
    message.value = { text, error }
    timer = setTimeout(() => {
      timer = null
      message.value = null
    }, durationMs)
  }

  function clear() {
    stopTimer()
    message.value = null
  }

  onScopeDispose(stopTimer)
  return { message, show, clear }
}

import { onScopeDispose, ref } from 'vue'

/**
 * Copies text to the system clipboard and remembers, for `durationMs`, which
 * value was copied last (a newer copy restarts the time). A refused write is
 * logged with `failureLog` and marks nothing.
 */
export function useCopyFeedback<K extends string>(durationMs: number, failureLog: string) {
  const copied = ref<K | null>(null)
  let timer: ReturnType<typeof setTimeout> | null = null

  async function copy(text: string, key: K): Promise<void> {
    try {
      await navigator.clipboard.writeText(text)
    } catch (error) {
      console.error(failureLog, error)
      return
    }
    copied.value = key
    if (timer !== null) clearTimeout(timer)
    timer = setTimeout(() => {
      timer = null
      copied.value = null
    }, durationMs)
  }

  onScopeDispose(() => {
    if (timer !== null) clearTimeout(timer)
  })
  return { copied, copy }
}

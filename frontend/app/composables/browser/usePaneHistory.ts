import { reactive } from 'vue'
import type { PaneName } from '~/types/files'

interface History { list: string[]; index: number }

/** The folders each pane went through, for back and forward. */
export function usePaneHistory() {
  const histories = reactive<Record<PaneName, History>>({ local: { list: [], index: -1 }, remote: { list: [], index: -1 } })
  // Set while a step back or forward is under way: arriving there is no new entry.
  const stepping: Record<PaneName, boolean> = { local: false, remote: false }

  function record(pane: PaneName, path: string) {
    const history = histories[pane]
    if (stepping[pane]) { stepping[pane] = false; return }
    if (!history.list.length) { history.list = [path]; history.index = 0; return }
    if (history.list[history.index] !== path) {
      history.list = [...history.list.slice(0, history.index + 1), path]
      history.index = history.list.length - 1
    }
  }

  /** Moves back (-1) or forward (1) and answers the folder to open; null at either end. */
  function step(pane: PaneName, by: -1 | 1): string | null {
    const history = histories[pane]
    const index = history.index + by
    if (index < 0 || index >= history.list.length) return null
    history.index = index
    stepping[pane] = true
    return history.list[index]!
  }

  function reset(pane: PaneName) {
    histories[pane] = { list: [], index: -1 }
  }

  const canGoBack = (pane: PaneName) => histories[pane].index > 0
  const canGoForward = (pane: PaneName) => histories[pane].index >= 0 && histories[pane].index < histories[pane].list.length - 1

  return { record, step, reset, canGoBack, canGoForward }
}

export type PaneHistory = ReturnType<typeof usePaneHistory>

import type { KeymapActionId } from '../keymaps'

/** A repeated action within this many milliseconds of the last one is dropped. */
export const ACTION_REPEAT_GUARD_MS = 150

/**
 * Wraps the performing of actions with the repeat guard: the same action id
 * again within 150 ms of its last performance is dropped (a terminal raises
 * one key press twice, and a held key repeats), a different id always acts.
 */
export function createActionDispatcher(
  perform: (id: KeymapActionId) => void,
  now: () => number = Date.now,
): (id: KeymapActionId) => void {
  let lastId: KeymapActionId | null = null
  let lastAt = 0
  return (id) => {
    const at = now()
    if (id === lastId && at - lastAt < ACTION_REPEAT_GUARD_MS) return
    lastId = id
    lastAt = at
    perform(id)
  }
}

/** The index of the tab to activate for next (+1) or previous (-1), wrapping round; null with fewer than two tabs. */
export function cycledTabIndex(count: number, activeIndex: number, step: 1 | -1): number | null {
  if (count < 2) return null
  const from = activeIndex < 0 ? (step > 0 ? -1 : 0) : activeIndex
  return (((from + step) % count) + count) % count
}

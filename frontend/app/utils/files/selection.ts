import type { BrowserEntry } from '~/types/files'

/** The selection of one pane. */
export interface PaneSelection {
  paths: Set<string>
  lastIndex: number | null
  anchor: number | null
  parentSelected: boolean
}

export function emptySelection(): PaneSelection {
  return { paths: new Set(), lastIndex: null, anchor: null, parentSelected: false }
}

export interface ClickModifiers {
  shift: boolean
  toggle: boolean
}

/** A mouse click on row `index` of the filtered list. */
export function clickSelection(
  current: PaneSelection,
  list: readonly BrowserEntry[],
  index: number,
  modifiers: ClickModifiers,
): PaneSelection {
  const entry = list[index]
  if (!entry) return current
  if (modifiers.shift && current.lastIndex !== null && current.lastIndex >= 0) {
    const from = Math.min(current.lastIndex, index)
    const to = Math.max(current.lastIndex, index)
    const paths = modifiers.toggle ? new Set(current.paths) : new Set<string>()
    for (let i = from; i <= to; i++) if (list[i]) paths.add(list[i]!.path)
    return { paths, lastIndex: current.lastIndex, anchor: index, parentSelected: false }
  }
  if (modifiers.toggle) {
    const paths = new Set(current.paths)
    if (paths.has(entry.path)) paths.delete(entry.path)
    else paths.add(entry.path)
    return { paths, lastIndex: index, anchor: index, parentSelected: false }
  }
  return { paths: new Set([entry.path]), lastIndex: index, anchor: index, parentSelected: false }
}

/** The parent row chosen alone. */
export function parentSelection(): PaneSelection {
  return { paths: new Set(), lastIndex: -1, anchor: -1, parentSelected: true }
}

/** A keyboard move to row `index` (-1: the parent row), optionally extending. */
export function keyboardSelection(
  current: PaneSelection,
  list: readonly BrowserEntry[],
  index: number,
  previous: number | null,
  extend: boolean,
): PaneSelection {
  if (index === -1) return parentSelection()
  if (!list[index]) return current
  if (extend && previous !== null && previous >= 0) {
    const from = current.anchor !== null && current.anchor >= 0 ? current.anchor : previous
    const paths = new Set<string>()
    for (let i = Math.min(from, index); i <= Math.max(from, index); i++) paths.add(list[i]!.path)
    return { paths, lastIndex: index, anchor: current.anchor, parentSelected: false }
  }
  return { paths: new Set([list[index]!.path]), lastIndex: index, anchor: index, parentSelected: false }
}

/**
 * The row the keyboard moves from, or null. The last clicked row counts only
 * while it still holds a selected entry (or nothing is selected): once the list
 * was sorted, filtered or listed again that index may name another entry.
 */
export function currentRow(selection: PaneSelection, list: readonly BrowserEntry[]): number | null {
  if (selection.parentSelected) return -1
  const last = selection.lastIndex
  if (last !== null && last >= 0 && last < list.length && (!selection.paths.size || selection.paths.has(list[last]!.path))) return last
  const first = list.findIndex((entry) => selection.paths.has(entry.path))
  return first >= 0 ? first : null
}

export type ListKey = 'ArrowDown' | 'ArrowUp' | 'Home' | 'End'

/** The row an arrow, Home or End key leads to, or null when nothing happens. */
export function nextRow(key: ListKey, current: number | null, count: number, canGoUp: boolean): number | null {
  const top = canGoUp ? -1 : 0
  const bottom = count - 1
  if (count === 0 && !canGoUp) return null
  switch (key) {
    case 'ArrowDown': return current === null ? top : Math.min(current + 1, bottom < top ? top : bottom)
    case 'ArrowUp': return current === null ? Math.max(bottom, top) : Math.max(current - 1, top)
    case 'Home': return top
    case 'End': return Math.max(bottom, top)
  }
}

/** The entries of the list that are selected, in list order. */
export function selectedEntries<T extends BrowserEntry>(selection: PaneSelection, list: readonly T[]): T[] {
  if (!selection.paths.size) return []
  return list.filter((entry) => selection.paths.has(entry.path))
}

/** The entry F2 renames: the last clicked if selected, else the first selected, never "..". */
export function renameCandidate<T extends BrowserEntry>(selection: PaneSelection, list: readonly T[]): T | null {
  const last = selection.lastIndex !== null && selection.lastIndex >= 0 ? list[selection.lastIndex] : undefined
  if (last && selection.paths.has(last.path) && last.name !== '..') return last
  return list.find((entry) => selection.paths.has(entry.path) && entry.name !== '..') ?? null
}

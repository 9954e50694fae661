/** The moving window of drawn rows that keeps huge folders light. */

export type RowDensity = 'compact' | 'normal' | 'relaxed' | string

export const WHOLE_LIST_LIMIT = 150
const OVERSCAN = 30
const MIN_VIEW_HEIGHT = 420

/** The height a row is assumed to have before one has been measured. */
export function estimatedRowHeight(fontSize: number, density: RowDensity): number {
  const size = Number.isFinite(fontSize) && fontSize > 0 ? fontSize : 12
  const base = Math.max(16, Math.round(1.45 * size))
  return base + (density === 'compact' ? 4 : density === 'relaxed' ? 12 : 8)
}

/** A measured height is believed only within 16..120 px. */
export function usableMeasuredHeight(measured: number | null | undefined): boolean {
  return !!measured && measured >= 16 && measured <= 120
}

export interface RowWindow {
  start: number
  end: number
  topSpacer: number
  bottomSpacer: number
}

export function rowWindow(count: number, rowHeight: number, scrollTop: number, viewHeight: number): RowWindow {
  if (count <= WHOLE_LIST_LIMIT || rowHeight <= 0) return { start: 0, end: count, topSpacer: 0, bottomSpacer: 0 }
  const view = Math.max(viewHeight, MIN_VIEW_HEIGHT)
  const start = Math.min(Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN), Math.max(0, count - 1))
  const drawn = Math.ceil(view / rowHeight) + 2 * OVERSCAN
  const end = Math.min(count, start + drawn)
  return {
    start,
    end,
    topSpacer: Math.round(start * rowHeight),
    bottomSpacer: Math.max(0, Math.round((count - end) * rowHeight)),
  }
}

/**
 * Where to scroll so that row `index` (-1: the parent row) is in view; null
 * when nothing needs to move (or the page's own scrolling is left to do it).
 */
export function scrollTopForRow(options: {
  index: number
  count: number
  rowHeight: number
  scrollTop: number
  viewHeight: number
  headHeight: number | null
  parentRowHeight: number
}): number | null {
  const { index, count, rowHeight, scrollTop, viewHeight } = options
  if (count <= WHOLE_LIST_LIMIT || rowHeight <= 0) return index === -1 ? 0 : null
  const header = (options.headHeight || 28) + options.parentRowHeight
  const clamped = Math.min(Math.max(index, 0), count - 1)
  const top = header + clamped * rowHeight
  const bottom = top + rowHeight
  const usable = Math.max(viewHeight, 6 * rowHeight)
  if (top < scrollTop + header) return Math.max(0, Math.floor(top - header))
  if (bottom > scrollTop + usable) return Math.max(0, Math.ceil(bottom - usable))
  return null
}

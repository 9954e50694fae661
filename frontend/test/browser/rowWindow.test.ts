import { describe, expect, it } from 'vitest'
import { estimatedRowHeight, rowWindow, scrollTopForRow, usableMeasuredHeight } from '../../app/utils/files/rowWindow'

describe('row window', () => {
  it.each([
    [12, 'normal', 25], [12, 'compact', 21], [12, 'relaxed', 29], [0, 'normal', 25], [Number.NaN, 'x', 25], [8, 'compact', 20],
  ])('font %s with density %s estimates %s px', (size, density, height) => {
    expect(estimatedRowHeight(size as number, density as string)).toBe(height)
  })

  it('trusts only plausible measured heights', () => {
    expect([15, 16, 120, 121, 0].map(usableMeasuredHeight)).toEqual([false, true, true, false, false])
  })

  it('draws 150 rows whole and windows 151', () => {
    expect(rowWindow(150, 25, 0, 500)).toEqual({ start: 0, end: 150, topSpacer: 0, bottomSpacer: 0 })
    const windowed = rowWindow(151, 25, 0, 500)
    expect(windowed.end).toBe(80)
    expect(windowed.bottomSpacer).toBe(71 * 25)
  })

  it('draws only the visible rows plus overscan of a 100,000-entry folder', () => {
    const w = rowWindow(100_000, 25, 25 * 50_000, 600)
    expect(w.start).toBe(49_970)
    expect(w.end - w.start).toBe(24 + 60)
    expect(w.topSpacer + (w.end - w.start) * 25 + w.bottomSpacer).toBe(100_000 * 25)
    const bottom = rowWindow(100_000, 25, 25 * 100_000, 600)
    expect(bottom.end).toBe(100_000)
    expect(bottom.start).toBe(99_970)
  })

  it('scrolls a row into view only when it is outside', () => {
    const base = { count: 1000, rowHeight: 20, viewHeight: 400, headHeight: 28, parentRowHeight: 20 }
    expect(scrollTopForRow({ ...base, index: 5, scrollTop: 0 })).toBeNull()
    expect(scrollTopForRow({ ...base, index: 100, scrollTop: 0 })).toBe(48 + 2000 + 20 - 400)
    expect(scrollTopForRow({ ...base, index: 10, scrollTop: 1000 })).toBe(200)
    expect(scrollTopForRow({ ...base, index: -1, scrollTop: 1000 })).toBe(0)
    expect(scrollTopForRow({ ...base, count: 20, index: -1, scrollTop: 50 })).toBe(0)
    expect(scrollTopForRow({ ...base, count: 20, index: 3, scrollTop: 50 })).toBeNull()
  })
})

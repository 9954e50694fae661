import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  clickSelection, currentRow, emptySelection, keyboardSelection, nextRow, renameCandidate, type PaneSelection,
} from '../../app/utils/files/selection'
import { TypeAhead, isTypeAheadKey, typeAheadSearch } from '../../app/utils/files/typeahead'
import type { BrowserEntry } from '../../app/types/files'

const entry = (name: string): BrowserEntry => ({ name, path: `/d/${name}`, is_dir: false, is_symlink: false })
const list = ['a', 'b', 'c', 'd', 'e'].map(entry)
const paths = (s: PaneSelection) => [...s.paths].map((p) => p.slice(3)).sort().join('')

describe('mouse selection', () => {
  const plain = { shift: false, toggle: false }
  it('selects one row, toggles with Ctrl and ranges with Shift', () => {
    let s = clickSelection(emptySelection(), list, 1, plain)
    expect([paths(s), s.lastIndex, s.anchor]).toEqual(['b', 1, 1])
    s = clickSelection(s, list, 3, { shift: true, toggle: false })
    expect([paths(s), s.lastIndex]).toEqual(['bcd', 1])
    s = clickSelection(s, list, 2, { shift: false, toggle: true })
    expect([paths(s), s.lastIndex]).toEqual(['bd', 2])
    s = clickSelection(s, list, 4, { shift: true, toggle: true })
    expect(paths(s)).toEqual('bcde')
  })

  it('treats Shift without an earlier click as a plain click', () => {
    expect(paths(clickSelection(emptySelection(), list, 2, { shift: true, toggle: false }))).toBe('c')
  })
})

describe('keyboard selection', () => {
  it.each([
    // key, current, count, canGoUp, next
    ['ArrowDown', null, 5, true, -1], ['ArrowDown', null, 5, false, 0], ['ArrowDown', 4, 5, false, 4],
    ['ArrowDown', -1, 5, true, 0], ['ArrowUp', null, 5, true, 4], ['ArrowUp', 0, 5, true, -1],
    ['ArrowUp', 0, 5, false, 0], ['Home', 3, 5, true, -1], ['End', 0, 5, true, 4],
    ['ArrowDown', null, 0, false, null], ['ArrowDown', null, 0, true, -1], ['ArrowDown', -1, 0, true, -1],
  ] as const)('%s from %s of %s rows (up %s) goes to %s', (key, current, count, up, next) => {
    expect(nextRow(key, current, count, up)).toBe(next)
  })

  it('finds the current row from the parent flag, the last click, then the first selected', () => {
    expect(currentRow({ ...emptySelection(), parentSelected: true }, list)).toBe(-1)
    expect(currentRow({ ...emptySelection(), lastIndex: 9, paths: new Set(['/d/c']) }, list)).toBe(2)
    expect(currentRow({ ...emptySelection(), lastIndex: 1 }, list)).toBe(1)
    expect(currentRow(emptySelection(), list)).toBeNull()
  })

  it.each([
    ['a row that still holds the selected entry', 2, ['/d/c'], 2],
    ['a row that now holds another entry', 0, ['/d/c'], 2],
    ['a row left when Ctrl took its entry out', 3, ['/d/a', '/d/e'], 0],
    ['a row while no selected entry is listed', 1, ['/d/gone'], null],
  ])('moves from the last click only while it is selected: %s', (_case, lastIndex, selected, row) => {
    expect(currentRow({ ...emptySelection(), lastIndex, anchor: lastIndex, paths: new Set(selected) }, list)).toBe(row)
  })

  it('extends from the anchor and keeps it', () => {
    let s = keyboardSelection(emptySelection(), list, 1, null, false)
    s = keyboardSelection(s, list, 2, 1, true)
    s = keyboardSelection(s, list, 3, 2, true)
    expect([paths(s), s.anchor, s.lastIndex]).toEqual(['bcd', 1, 3])
    s = keyboardSelection(s, list, 0, 3, true)
    expect(paths(s)).toBe('ab')
    const parent = keyboardSelection(s, list, -1, 0, false)
    expect([parent.parentSelected, parent.paths.size, parent.anchor]).toEqual([true, 0, -1])
  })

  it('renames the last clicked selected entry, else the first selected, never ".."', () => {
    const withDots = [entry('..'), ...list]
    expect(renameCandidate({ ...emptySelection(), paths: new Set(['/d/b', '/d/d']), lastIndex: 4 }, withDots)?.name).toBe('d')
    expect(renameCandidate({ ...emptySelection(), paths: new Set(['/d/..', '/d/d']), lastIndex: 0 }, withDots)?.name).toBe('d')
    expect(renameCandidate(emptySelection(), withDots)).toBeNull()
  })
})

describe('type-ahead', () => {
  afterEach(() => vi.useRealTimers())
  const names = ['bin', 'boot', 'build', 'dev', '.env', 'etc2'].map(entry)
  const onlyDots = ['bin', '.env', '.bashrc'].map(entry)

  it('searches from the current row, wrapping, then without leading dots', () => {
    expect(typeAheadSearch(names, 'b', 2, true)).toBe(0)
    expect(typeAheadSearch(names, 'bu', 2, false)).toBe(2)
    expect(typeAheadSearch(onlyDots, 'e', null, false)).toBe(1)
    expect(typeAheadSearch(onlyDots, '.e', null, false)).toBe(1)
    expect(typeAheadSearch(onlyDots, '.x', null, false)).toBeNull()
    expect(typeAheadSearch(names, 'e', null, false)).toBe(5)
  })

  it('cycles one letter, narrows on a word and starts afresh after 700 ms', () => {
    vi.useFakeTimers()
    const ahead = new TypeAhead()
    let current: number | null = null
    const press = (c: string) => (current = ahead.type(c, 'local', names, current))
    expect([press('b'), press('b'), press('b'), press('b')]).toEqual([0, 1, 2, 0])
    vi.advanceTimersByTime(700)
    current = null
    expect([press('b'), press('u')]).toEqual([0, 2])
    vi.advanceTimersByTime(699)
    expect(press('x')).toBeNull()
    expect(ahead.text).toBe('x')
    vi.advanceTimersByTime(700)
    expect(ahead.text).toBe('')
  })

  it('starts a new buffer in another pane', () => {
    const ahead = new TypeAhead()
    ahead.type('b', 'local', names, null)
    expect(ahead.type('d', 'remote', names, null)).toBe(3)
    expect(ahead.text).toBe('d')
    ahead.clear()
  })

  it('counts only single printable characters without command keys', () => {
    const key = (k: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey', boolean>> = {}) =>
      isTypeAheadKey({ key: k, ctrlKey: false, metaKey: false, altKey: false, ...mods })
    expect([key('a'), key('.'), key(' '), key('Enter'), key('a', { ctrlKey: true }), key('a', { altKey: true })])
      .toEqual([true, true, false, false, false, false])
  })
})

import { effectScope, nextTick, ref } from 'vue'
import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  familyListForChoice,
  fontGroups,
  needsCurrentEntry,
  shownFontFamily,
  type FontPickerKind,
} from '../app/composables/fontChoices'
import { anyDialogOpen, useDialogLayer } from '../app/composables/useDialogLayer'
import { useEscapeKey } from '../app/composables/useEscapeKey'
import { useTimedMessage } from '../app/composables/useTimedMessage'
import type { SystemFont } from '../app/stores/settings'

const press = (key: string) => {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
  document.body.dispatchEvent(event)
  return event
}

describe('useEscapeKey', () => {
  let scope = effectScope()
  afterEach(() => scope.stop())

  it('listens only while the getter is true and stops with its scope', async () => {
    const active = ref(true)
    const handler = vi.fn()
    scope = effectScope()
    scope.run(() => useEscapeKey(() => active.value, handler))

    const other = press('Enter')
    expect(handler).not.toHaveBeenCalled()
    expect(other.defaultPrevented).toBe(false)

    const escape = press('Escape')
    expect(handler).toHaveBeenCalledTimes(1)
    expect(escape.defaultPrevented).toBe(true)

    active.value = false
    await nextTick()
    expect(press('Escape').defaultPrevented).toBe(false)

    active.value = true
    await nextTick()
    press('Escape')
    expect(handler).toHaveBeenCalledTimes(2)

    scope.stop()
    expect(press('Escape').defaultPrevented).toBe(false)
    expect(handler).toHaveBeenCalledTimes(2)
  })

  it('takes the key in the capture phase, before the page sees it', () => {
    const handler = vi.fn()
    const page = vi.fn()
    scope = effectScope()
    scope.run(() => useEscapeKey(() => true, handler))
    window.addEventListener('keydown', page)
    press('Escape')
    window.removeEventListener('keydown', page)
    expect(handler).toHaveBeenCalledTimes(1)
    expect(page).not.toHaveBeenCalled()
  })
})

describe('useDialogLayer', () => {
  let scope = effectScope()
  afterEach(() => scope.stop())

  it('gives Escape to the top dialog only: the one opened last, unless one of a higher rank is shown', () => {
    const shown = { low: ref(true), high: ref(false), later: ref(false) }
    const seen: string[] = []
    scope = effectScope()
    const layers = scope.run(() => ({
      low: useDialogLayer(() => shown.low.value, { onEscape: () => seen.push('low') }),
      high: useDialogLayer(() => shown.high.value, { onEscape: () => seen.push('high'), rank: 1 }),
      later: useDialogLayer(() => shown.later.value, { onEscape: () => seen.push('later') }),
    }))!
    press('Escape')
    shown.high.value = true
    shown.later.value = true
    // The frame asks for dialogs above everything only, where the browser's are out of sight.
    expect(anyDialogOpen(1)).toBe(true)
    press('Escape')
    expect([layers.high.isTop(), layers.later.isTop()]).toEqual([true, false])
    shown.high.value = false
    press('Escape')
    expect(seen).toEqual(['low', 'high', 'later'])
    expect([anyDialogOpen(), anyDialogOpen(1)]).toEqual([true, false])
    shown.low.value = false
    shown.later.value = false
    expect(anyDialogOpen()).toBe(false)
    expect(press('Escape').defaultPrevented).toBe(false)
  })

  it('lets Escape through to the top dialog\'s own keys while it has no use for it', () => {
    const recording = ref(true)
    const handler = vi.fn()
    scope = effectScope()
    scope.run(() => useDialogLayer(() => true, { onEscape: handler, escapeActive: () => !recording.value }))
    expect(press('Escape').defaultPrevented).toBe(false)
    recording.value = false
    expect(press('Escape').defaultPrevented).toBe(true)
    expect(handler).toHaveBeenCalledTimes(1)
  })
})

const fonts: SystemFont[] = [
  { name: 'Arial', is_monospace: false },
  { name: 'Fira Code', is_monospace: true },
  { name: 'Georgia', is_monospace: false },
  { name: 'Menlo', is_monospace: true },
  { name: 'Segoe UI', is_monospace: false },
]

describe('font choices', () => {
  it.each<[string, string]>([
    ['"JetBrains Mono", ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace', 'JetBrains Mono'],
    ["  'Fira Code' , monospace", 'Fira Code'],
    ['Menlo, monospace', 'Menlo'],
    ['" Spaced "', 'Spaced'],
    ['', ''],
  ])('shows %j as %j', (list, shown) => {
    expect(shownFontFamily(list)).toBe(shown)
  })

  it.each<[FontPickerKind, string, SystemFont[], string | null]>([
    ['terminal', 'Georgia', fonts, 'Georgia, sans-serif'],
    ['browser', 'Fira Code', fonts, '"Fira Code", monospace'],
    ['terminal', 'Menlo', [], 'Menlo, monospace'],
    ['browser', 'Segoe UI', [], '"Segoe UI", sans-serif'],
    ['terminal', 'Not Installed', fonts, '"Not Installed", monospace'],
    ['browser', 'Unknown', fonts, 'Unknown, sans-serif'],
    ['terminal', '', fonts, null],
  ])('stores the %s choice %j among %j as %j', (kind, name, list, stored) => {
    expect(familyListForChoice(kind, name, list)).toBe(stored)
  })

  it.each<[string, SystemFont[], boolean]>([
    ['JetBrains Mono', fonts, true],
    ['fira code', fonts, false],
    ['Menlo', [], true],
    ['', fonts, false],
  ])('gives %j its own entry among %j: %s', (shown, list, expected) => {
    expect(needsCurrentEntry(shown, list)).toBe(expected)
  })

  it('groups the terminal fonts by the monospace flag, keeping their order', () => {
    expect(fontGroups('terminal', fonts, '').map((group) => [group.title, group.fonts.map((font) => font.name)])).toEqual([
      ['Monospace & Coding Fonts (2)', ['Fira Code', 'Menlo']],
      ['All Other System Fonts (3)', ['Arial', 'Georgia', 'Segoe UI']],
    ])
  })

  it('puts the recommended interface fonts first for the file browser and leaves out empty groups', () => {
    expect(fontGroups('browser', fonts, '').map((group) => [group.title, group.fonts.map((font) => font.name)])).toEqual([
      ['Recommended UI Fonts (2)', ['Arial', 'Segoe UI']],
      ['Monospace Fonts (2)', ['Fira Code', 'Menlo']],
      ['All Other Fonts (1)', ['Georgia']],
    ])
    expect(fontGroups('browser', fonts, '  GEOR ').map((group) => group.title)).toEqual(['All Other Fonts (1)'])
  })
})

describe('useTimedMessage', () => {
  afterEach(() => vi.useRealTimers())

  it('lets a newer message replace an older one and counts its time from its own appearance', () => {
    vi.useFakeTimers()
    const scope = effectScope()
    const timed = scope.run(() => useTimedMessage())!
    timed.show('first', true, 4000)
    vi.advanceTimersByTime(3000)
    timed.show('second', false, 4500)
    vi.advanceTimersByTime(1500)
    expect(timed.message.value).toEqual({ text: 'second', error: false })
    vi.advanceTimersByTime(2999)
    expect(timed.message.value).not.toBeNull()
    vi.advanceTimersByTime(1)
    expect(timed.message.value).toBeNull()
    scope.stop()
  })
})

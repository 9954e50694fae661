import { describe, expect, it } from 'vitest'
import type { KeymapActionId } from '../app/keymaps'
import { createActionDispatcher, cycledTabIndex } from '../app/composables/frameActions'

describe('the action repeat guard', () => {
  // Each step: the clock reading in ms and the action raised then.
  it.each<[string, [number, KeymapActionId][], KeymapActionId[]]>([
    ['the same action twice at once acts once (terminal event and listener)', [[1000, 'toggleView'], [1000, 'toggleView']], ['toggleView']],
    ['a held key acts at most once per 150 ms', [[0, 'toggleView'], [50, 'toggleView'], [100, 'toggleView'], [149, 'toggleView'], [150, 'toggleView'], [200, 'toggleView'], [300, 'toggleView']], ['toggleView', 'toggleView', 'toggleView']],
    ['a different action is never held back', [[0, 'toggleView'], [10, 'switchToFiles'], [20, 'toggleView']], ['toggleView', 'switchToFiles', 'toggleView']],
    ['a dropped repeat does not extend the guard', [[0, 'nextSession'], [100, 'nextSession'], [160, 'nextSession']], ['nextSession', 'nextSession']],
  ])('%s', (_, steps, performed) => {
    let clock = 0
    const done: KeymapActionId[] = []
    const dispatch = createActionDispatcher((id) => done.push(id), () => clock)
    for (const [at, id] of steps) {
      clock = at
      dispatch(id)
    }
    expect(done).toEqual(performed)
  })
})

describe('next and previous tab', () => {
  it.each<[string, number, number, 1 | -1, number | null]>([
    ['no tabs', 0, -1, 1, null],
    ['one tab, next', 1, 0, 1, null],
    ['one tab, previous', 1, 0, -1, null],
    ['three tabs, next from the middle', 3, 1, 1, 2],
    ['three tabs, next from the last wraps to the first', 3, 2, 1, 0],
    ['three tabs, previous from the first wraps to the last', 3, 0, -1, 2],
    ['three tabs, previous from the middle', 3, 1, -1, 0],
    ['no active tab, next is the first', 3, -1, 1, 0],
    ['no active tab, previous is the last', 3, -1, -1, 2],
  ])('%s', (_, count, active, step, expected) => {
    expect(cycledTabIndex(count, active, step)).toBe(expected)
  })
})

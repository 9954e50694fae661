import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flush, installFakeBridge, loadShell, removeFakeBridge } from './fake-bridge'

let uninstall: () => void = () => {}
let bridge: ReturnType<typeof installFakeBridge>

beforeEach(async () => {
  const { installDragRegion } = await loadShell()
  bridge = installFakeBridge()
  document.body.innerHTML = `
    <header id="bar" data-shell-drag-region>
      <span id="title" data-shell-drag-region>Brinvale</span>
      <button id="close">x</button>
    </header>
    <main id="content"></main>`
  uninstall = installDragRegion(document)
})

afterEach(() => {
  uninstall()
  removeFakeBridge()
  document.body.innerHTML = ''
})

function press(id: string, init: MouseEventInit) {
  const target = document.getElementById(id)!
  target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, ...init }))
}

const commands = () => bridge.calls.map((c) => c.cmd)

describe('drag region', () => {
  it.each<[string, string, MouseEventInit, string[]]>([
    ['a primary press on the region', 'bar', { button: 0, detail: 1 }, ['plugin:window|start_dragging']],
    ['a primary press on a marked child', 'title', { button: 0, detail: 1 }, ['plugin:window|start_dragging']],
    ['the second press of a double click', 'bar', { button: 0, detail: 2 }, []],
    ['the third press of a triple click', 'bar', { button: 0, detail: 3 }, []],
    ['a secondary press', 'bar', { button: 2, detail: 1 }, []],
    ['a middle press', 'bar', { button: 1, detail: 1 }, []],
    ['a press on an unmarked button inside the region', 'close', { button: 0, detail: 1 }, []],
    ['a press outside the region', 'content', { button: 0, detail: 1 }, []],
  ])('%s', async (_, id, init, expected) => {
    press(id, init)
    await flush()
    expect(commands()).toEqual(expected)
  })

  it('starts dragging once for a whole double click and never toggles maximise', async () => {
    const bar = document.getElementById('bar')!
    for (const [type, detail] of [
      ['mousedown', 1], ['mouseup', 1], ['click', 1],
      ['mousedown', 2], ['mouseup', 2], ['click', 2], ['dblclick', 2],
    ] as const) {
      bar.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, detail }))
    }
    await flush()
    expect(commands()).toEqual(['plugin:window|start_dragging'])
  })

  it('logs a refused drag instead of leaving the rejection unhandled', async () => {
    removeFakeBridge()
    installFakeBridge(() => ({ error: 'No pointer grab' }))
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    press('bar', { button: 0, detail: 1 })
    await flush()
    expect(consoleError).toHaveBeenCalledWith('Failed to start window dragging:', 'No pointer grab')
  })

  it('stops reacting once removed', async () => {
    uninstall()
    press('bar', { button: 0, detail: 1 })
    await flush()
    expect(commands()).toEqual([])
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installDragRegion } from '../app/shell'
import { useMaximizedState } from '../app/composables/maximizedState'
import { useWindowControls, WINDOW_CONTROLS_WARNINGS } from '../app/composables/windowControls'
import {
  onResizeEdgePress,
  onTitleBarDoubleClick,
  onTitleBarMouseDown,
  resizeEdgesFor,
  TITLE_BAR_WARNINGS,
} from '../app/composables/titleBar'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'

type Reply = { ok: unknown } | { error: string }

/** A host whose window is maximised or not, with replies that can be held back or refused. */
function fakeHost() {
  const host = {
    maximized: false,
    refuse: new Map<string, string>(),
    held: new Map<string, () => void>(),
    holdNext: new Set<string>(),
  }
  const bridge = installFakeBridge(async (cmd) => {
    if (host.holdNext.has(cmd)) {
      host.holdNext.delete(cmd)
      await new Promise<void>((resolve) => host.held.set(cmd, resolve))
    }
    const refusal = host.refuse.get(cmd)
    if (refusal) return { error: refusal } satisfies Reply
    if (cmd === 'plugin:window|is_maximized') return { ok: host.maximized }
    if (cmd === 'plugin:window|toggle_maximize') host.maximized = !host.maximized
    return { ok: null }
  })
  const commands = () => bridge.calls.map((call) => call.cmd)
  return { host, bridge, commands }
}

const resize = (width = 1920, height = 1080) =>
  window.__BRINVALE_IPC__!.emit('brinvale://resize', { width, height })

afterEach(() => {
  removeFakeBridge()
  document.body.innerHTML = ''
})

describe('the maximised state', () => {
  const warnings = { setup: 'setup failed:', refresh: 'refresh failed:' }

  it('is read at start and follows every resize event', async () => {
    const { host } = fakeHost()
    host.maximized = true
    const state = useMaximizedState(warnings)
    await state.start()
    const seen = [state.isMaximized.value]
    for (const maximized of [false, true, true, false]) {
      host.maximized = maximized
      resize()
      await flush()
      seen.push(state.isMaximized.value)
    }
    state.stop()
    expect(seen).toEqual([true, false, true, true, false])
  })

  it('takes the latest reading when readings overlap', async () => {
    const { host } = fakeHost()
    const state = useMaximizedState(warnings)
    await state.start()
    host.maximized = true
    host.holdNext.add('plugin:window|is_maximized')
    resize() // its reading answers last, with a stale value
    await flush()
    host.maximized = false
    resize()
    await flush()
    host.maximized = true
    host.held.get('plugin:window|is_maximized')!()
    await flush()
    expect(state.isMaximized.value).toBe(false)
    state.stop()
  })

  it('stops following once stopped and tells the host', async () => {
    const { host, commands } = fakeHost()
    const state = useMaximizedState(warnings)
    await state.start()
    state.stop()
    await flush()
    host.maximized = true
    resize()
    await flush()
    expect(state.isMaximized.value).toBe(false)
    expect(commands()).toEqual(['plugin:window|is_maximized', 'plugin:event|listen', 'plugin:event|unlisten'])
  })

  it('drops a subscription that completes after it was stopped', async () => {
    const { host, commands } = fakeHost()
    host.holdNext.add('plugin:event|listen')
    const state = useMaximizedState(warnings)
    const started = state.start()
    await flush()
    state.stop()
    host.held.get('plugin:event|listen')!()
    await started
    await flush()
    expect(commands()).toEqual(['plugin:window|is_maximized', 'plugin:event|listen', 'plugin:event|unlisten'])
    host.maximized = true
    resize()
    await flush()
    expect(state.isMaximized.value).toBe(false)
  })

  it.each<[string, string, string]>([
    ['the first reading', 'plugin:window|is_maximized', 'setup failed:'],
    ['the subscription', 'plugin:event|listen', 'setup failed:'],
  ])('logs a failure of %s as a warning and stays not maximised', async (_, cmd, warning) => {
    const { host } = fakeHost()
    host.refuse.set(cmd, 'no window')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const state = useMaximizedState(warnings)
    await state.start()
    state.stop()
    expect(warn).toHaveBeenCalledWith(warning, 'no window')
    expect(state.isMaximized.value).toBe(false)
  })

  it('logs a failed reading after a resize with the refresh warning and keeps the state', async () => {
    const { host } = fakeHost()
    host.maximized = true
    const state = useMaximizedState(warnings)
    await state.start()
    host.refuse.set('plugin:window|is_maximized', 'gone')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    resize()
    await flush()
    state.stop()
    expect(warn).toHaveBeenCalledWith('refresh failed:', 'gone')
    expect(state.isMaximized.value).toBe(true)
  })

  it('tries nothing outside the desktop shell', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const state = useMaximizedState(warnings)
    await state.start()
    await state.refresh()
    state.stop()
    expect(warn).not.toHaveBeenCalled()
    expect([state.ready.value, state.isMaximized.value]).toEqual([false, false])
  })
})

describe('the window buttons', () => {
  it('maximise toggles the window, then re-reads the state, both ways', async () => {
    const { commands } = fakeHost()
    const controls = useWindowControls()
    await controls.start()
    await controls.toggleMaximize()
    const afterFirst = controls.isMaximized.value
    await controls.toggleMaximize()
    controls.stop()
    expect([afterFirst, controls.isMaximized.value]).toEqual([true, false])
    expect(commands()).toEqual([
      'plugin:window|is_maximized', 'plugin:event|listen',
      'plugin:window|toggle_maximize', 'plugin:window|is_maximized',
      'plugin:window|toggle_maximize', 'plugin:window|is_maximized',
      'plugin:event|unlisten',
    ])
  })

  it.each<['minimize' | 'close', string]>([
    ['minimize', 'plugin:window|minimize'],
    ['close', 'plugin:window|close'],
  ])('%s calls %s', async (button, cmd) => {
    const { commands } = fakeHost()
    const controls = useWindowControls()
    await controls.start()
    await controls[button]()
    controls.stop()
    expect(commands()).toContain(cmd)
  })

  it.each<['minimize' | 'toggleMaximize' | 'close', string, string]>([
    ['minimize', 'plugin:window|minimize', WINDOW_CONTROLS_WARNINGS.minimize],
    ['toggleMaximize', 'plugin:window|toggle_maximize', WINDOW_CONTROLS_WARNINGS.toggleMaximize],
    ['close', 'plugin:window|close', WINDOW_CONTROLS_WARNINGS.close],
  ])('a refused %s is logged, not thrown', async (button, cmd, warning) => {
    const { host } = fakeHost()
    const controls = useWindowControls()
    await controls.start()
    host.refuse.set(cmd, 'refused')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await expect(controls[button]()).resolves.toBeUndefined()
    controls.stop()
    expect(warn).toHaveBeenCalledWith(warning, 'refused')
    expect(controls.isMaximized.value).toBe(false)
  })

  it('a failed set-up is logged and leaves the buttons without effect', async () => {
    const { host, commands } = fakeHost()
    host.refuse.set('plugin:event|listen', 'denied')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const controls = useWindowControls()
    await controls.start()
    await controls.minimize()
    await controls.toggleMaximize()
    await controls.close()
    expect(warn).toHaveBeenCalledWith(WINDOW_CONTROLS_WARNINGS.setup, 'denied')
    expect(commands()).toEqual(['plugin:window|is_maximized', 'plugin:event|listen'])
  })
})

describe('the resize edges', () => {
  it('are all eight directions while the window is not maximised, and none while it is', () => {
    expect(resizeEdgesFor(false).map((edge) => edge.direction).sort()).toEqual(
      ['East', 'North', 'NorthEast', 'NorthWest', 'South', 'SouthEast', 'SouthWest', 'West'],
    )
    expect(resizeEdgesFor(true)).toEqual([])
  })

  it('a press asks the shell to resize from that edge and ignores a refusal', async () => {
    const { host, bridge } = fakeHost()
    host.refuse.set('plugin:window|start_resize_dragging', 'no pointer')
    const event = new MouseEvent('mousedown', { cancelable: true })
    onResizeEdgePress(event, 'NorthWest')
    await flush()
    expect(event.defaultPrevented).toBe(true)
    expect(bridge.calls).toEqual([{ cmd: 'plugin:window|start_resize_dragging', args: { value: 'NorthWest' } }])
  })
})

describe('the title bar', () => {
  let removeDragRegion: () => void
  let commands: () => string[]
  let host: ReturnType<typeof fakeHost>['host']

  beforeEach(() => {
    ;({ host, commands } = fakeHost())
    document.body.innerHTML = `
      <header id="bar" data-shell-drag-region>
        <div id="group" data-shell-drag-region><div id="logo" data-shell-drag-region><img id="img"></div></div>
        <div id="strip" data-shell-drag-region>
          <div id="tab" data-session-id="s1"><span id="tab-label">root@host</span></div>
        </div>
        <span id="free">unmarked</span>
        <div id="right" class="no-drag"><div id="gap"></div><button id="settings"><svg id="icon"></svg></button></div>
        <div id="role" role="button"></div>
        <input id="field">
      </header>`
    const bar = document.getElementById('bar')!
    bar.addEventListener('mousedown', onTitleBarMouseDown)
    bar.addEventListener('dblclick', onTitleBarDoubleClick)
    removeDragRegion = installDragRegion(document)
  })

  afterEach(() => removeDragRegion())

  /** What the browser sends for a double click of the primary button. */
  function doubleClick(id: string) {
    const target = document.getElementById(id)!
    for (const [type, detail] of [
      ['mousedown', 1], ['mouseup', 1], ['click', 1],
      ['mousedown', 2], ['mouseup', 2], ['click', 2], ['dblclick', 2],
    ] as const) {
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, detail }))
    }
  }

  it.each<[string, string, string[]]>([
    ['the header itself', 'bar', ['plugin:window|start_dragging', 'plugin:window|toggle_maximize']],
    ['the logo box', 'logo', ['plugin:window|start_dragging', 'plugin:window|toggle_maximize']],
    ['the logo image inside it', 'img', ['plugin:window|start_dragging', 'plugin:window|toggle_maximize']],
    ['the empty part of the tab strip', 'strip', ['plugin:window|start_dragging', 'plugin:window|toggle_maximize']],
    ['an unmarked free part', 'free', ['plugin:window|start_dragging', 'plugin:window|toggle_maximize']],
    ['a session tab', 'tab', []],
    ['the label inside a session tab', 'tab-label', []],
    ['a button', 'settings', []],
    ['the icon inside a button', 'icon', []],
    ['the gap inside the right-hand group', 'gap', []],
    ['an element with the role button', 'role', []],
    ['an input', 'field', []],
  ])('a double click on %s', async (_, id, expected) => {
    doubleClick(id)
    await flush()
    expect(commands()).toEqual(expected)
  })

  it('a double click maximises and the next one restores', async () => {
    doubleClick('bar')
    await flush()
    const first = host.maximized
    doubleClick('strip')
    await flush()
    expect([first, host.maximized]).toEqual([true, false])
  })

  it.each<[string, MouseEventInit]>([
    ['a secondary press', { button: 2, detail: 1 }],
    ['a middle press', { button: 1, detail: 1 }],
  ])('%s does not move the window', async (_, init) => {
    document.getElementById('free')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, ...init }))
    await flush()
    expect(commands()).toEqual([])
  })

  it.each<[string, 'start_dragging' | 'toggle_maximize', () => void, string]>([
    ['dragging', 'start_dragging', () => document.getElementById('free')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 })), TITLE_BAR_WARNINGS.drag],
    ['maximising', 'toggle_maximize', () => document.getElementById('free')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, button: 0, detail: 2 })), TITLE_BAR_WARNINGS.toggleMaximize],
  ])('a refused %s is logged as a warning', async (_, cmd, act, warning) => {
    host.refuse.set(`plugin:window|${cmd}`, 'refused')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    act()
    await flush()
    expect(warn).toHaveBeenCalledWith(warning, 'refused')
  })
})

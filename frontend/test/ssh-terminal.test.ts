import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, reactive, type App } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import type { ShellReply } from '../app/shell/types'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'

// The emulator cannot render in this page; a stand-in records what reaches it.
const terminals: FakeTerminal[] = []
class FakeTerminal {
  written: string[] = []
  cols = 100
  rows = 30
  options: Record<string, unknown>
  keyHandler: ((event: KeyboardEvent) => boolean) | null = null
  dataHandler: ((data: string) => void) | null = null
  disposed = false
  constructor(options: Record<string, unknown>) {
    this.options = { ...options }
    terminals.push(this)
  }
  loadAddon(addon: { activate?: (t: FakeTerminal) => void }) { addon.activate?.(this) }
  open() {}
  focus() {}
  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean) { this.keyHandler = handler }
  onData(handler: (data: string) => void) { this.dataHandler = handler; return { dispose() {} } }
  onBinary() { return { dispose() {} } }
  write(data: string | Uint8Array, done?: () => void) {
    this.written.push(typeof data === 'string' ? data : new TextDecoder().decode(data))
    done?.()
  }
  selection = ''
  pasted: string[] = []
  getSelection() { return this.selection }
  paste(text: string) { this.pasted.push(text) }
  clear() {}
  dispose() { this.disposed = true }
}

vi.mock('@xterm/xterm', () => ({ Terminal: FakeTerminal }))
vi.mock('@xterm/addon-fit', () => ({ FitAddon: class { terminal: FakeTerminal | null = null; activate(t: FakeTerminal) { this.terminal = t } fit() {} dispose() {} } }))
vi.mock('@xterm/addon-webgl', () => ({ WebglAddon: class { constructor() { throw new Error('no WebGL here') } } }))
vi.mock('@xterm/xterm/css/xterm.css', () => ({}))

type Handler = (args: any) => ShellReply | Promise<ShellReply>

let app: App | null = null
let host: HTMLElement | null = null

async function mountTerminal(handlers: Record<string, Handler>, props: Record<string, unknown> = {}) {
  const bridge = installFakeBridge((cmd, args) => (handlers[cmd] ? handlers[cmd]!(args) : { ok: null }))
  vi.resetModules()
  const shell = await import('../app/shell')
  const { default: SshTerminal } = await import('../app/components/ssh/SshTerminal.vue')
  host = document.createElement('div')
  document.body.appendChild(host)
  const events: { name: string; payload?: unknown }[] = []
  const state = reactive({ active: true, ...props })
  app = createApp({
    render: () => h(SshTerminal, {
      sessionId: 's1',
      ...state,
      onExit: () => events.push({ name: 'exit' }),
      onResize: (size: unknown) => events.push({ name: 'resize', payload: size }),
      onAction: (id: unknown) => events.push({ name: 'action', payload: id }),
    }),
  })
  setActivePinia(createPinia())
  app.use(createPinia())
  app.mount(host)
  await flush()
  const channelOf = () => {
    const call = bridge.calls.find((c) => c.cmd === 'ssh_attach_stdout')
    return Number(String(call?.args.onData).split(':')[1])
  }
  /** Sends bytes down the attached channel as the host does (base64). */
  const pushChannel = (text: string) => window.__BRINVALE_IPC__!.channel(channelOf(), btoa(text))
  const emitEvent = (name: string, payload: unknown = null) => window.__BRINVALE_IPC__!.emit(name, payload)
  return { bridge, shell, events, pushChannel, emitEvent, terminal: () => terminals.at(-1)!, state }
}

beforeEach(() => {
  terminals.length = 0
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  // Give the element a size, so that the fit and the resize run.
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800)
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600)
})

afterEach(() => {
  app?.unmount()
  host?.remove()
  app = null
  removeFakeBridge()
})

function deferred<T>() {
  let resolve!: (value: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

describe('SshTerminal', () => {
  it('writes the history before output that came while attaching, in arrival order', async () => {
    const attach = deferred<ShellReply>()
    const { pushChannel, terminal } = await mountTerminal({ ssh_attach_stdout: () => attach.promise })
    pushChannel('one ')
    pushChannel('two ')
    expect(terminal().written).toEqual([])
    attach.resolve({ bytes: btoa('history ') })
    await flush()
    pushChannel('three')
    expect(terminal().written.join('')).toBe('history one two three')
  })

  it('acknowledges what came on the channel once it is written, the history not', async () => {
    const { bridge, pushChannel, terminal } = await mountTerminal({ ssh_attach_stdout: () => ({ bytes: btoa('history ') }) })
    await flush()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      const acks = () => bridge.calls.filter((c) => c.cmd === 'ssh_ack_stdout').map((c) => c.args)
      const marker = bridge.calls.find((c) => c.cmd === 'ssh_attach_stdout')!.args.onData
      expect(acks()).toEqual([{ sessionId: 's1', onData: marker, bytes: 0 }])
      pushChannel('typed')
      pushChannel('x'.repeat(70000))
      expect(acks().map((a) => a.bytes)).toEqual([0, 70005])
      pushChannel('echo')
      await vi.advanceTimersByTimeAsync(150)
      expect(acks().map((a) => a.bytes)).toEqual([0, 70005, 4])
      expect(terminal().written.join('').startsWith('history typedx')).toBe(true)
    } finally {
      vi.useRealTimers()
    }
  })

  it('falls back to the history and the output event when the channel is refused', async () => {
    const { emitEvent, terminal } = await mountTerminal({
      ssh_attach_stdout: () => ({ error: 'no channel' }),
      ssh_get_history: () => ({ ok: 'old ' }),
    })
    await flush()
    emitEvent('ssh:stdout:s1', [110, 101, 119])
    expect(terminal().written.join('')).toBe('old new')
    expect(console.warn).toHaveBeenCalledWith('Binary stdout channel unavailable, falling back to event stream:', 'no channel')
  })

  it('ends with the red line after the last output and reports the exit once', async () => {
    const { pushChannel, emitEvent, events, terminal } = await mountTerminal({ ssh_attach_stdout: () => ({ ok: null }) })
    await flush()
    pushChannel('$ exit\r\n')
    emitEvent('ssh:exit:s1')
    emitEvent('ssh:exit:s1')
    expect(terminal().written.join('')).toBe('$ exit\r\n\r\n\x1b[31m[Session disconnected by remote host]\x1b[0m\r\n')
    expect(events.filter((e) => e.name === 'exit')).toHaveLength(1)
  })

  it('sends the fitted size once after attaching and not again while it stays the same', async () => {
    const { bridge, events, state } = await mountTerminal({ ssh_attach_stdout: () => ({ ok: null }) })
    await flush()
    const resizes = () => bridge.calls.filter((c) => c.cmd === 'ssh_resize_pty').map((c) => c.args)
    expect(resizes()).toEqual([{ sessionId: 's1', cols: 100, rows: 30 }])
    expect(events).toContainEqual({ name: 'resize', payload: { cols: 100, rows: 30 } })
    state.active = false
    await nextTick()
    state.active = true
    await new Promise((resolve) => requestAnimationFrame(resolve))
    await flush()
    expect(resizes()).toHaveLength(1)
  })

  it('logs the WebGL failure and runs on the default renderer', async () => {
    await mountTerminal({ ssh_attach_stdout: () => ({ ok: null }) })
    expect(console.warn).toHaveBeenCalledWith('WebGL renderer unavailable, falling back to DOM renderer:', expect.any(Error))
  })

  it('swallows a key bound to a frame action and emits it; typed text goes to the shell', async () => {
    const { events, terminal, bridge } = await mountTerminal({ ssh_attach_stdout: () => ({ ok: null }) })
    const event = new KeyboardEvent('keydown', { key: 'Tab', code: 'Tab', ctrlKey: true, cancelable: true })
    expect(terminal().keyHandler!(event)).toBe(false)
    expect(event.defaultPrevented).toBe(true)
    expect(events).toContainEqual({ name: 'action', payload: 'nextSession' })
    expect(terminal().keyHandler!(new KeyboardEvent('keydown', { key: 'Tab', code: 'Tab' }))).toBe(true)

    terminal().dataHandler!('ls\r')
    await flush()
    expect(bridge.calls.filter((c) => c.cmd === 'ssh_write_stdin').map((c) => c.args)).toEqual([{ sessionId: 's1', data: 'ls\r' }])
  })

  it('follows the font settings and the zoom keys', async () => {
    const { terminal } = await mountTerminal({ ssh_attach_stdout: () => ({ ok: null }) })
    expect(terminal().options.fontSize).toBe(13)
    terminal().keyHandler!(new KeyboardEvent('keydown', { key: '=', code: 'Equal', ctrlKey: true, cancelable: true }))
    await nextTick()
    expect(terminal().options.fontSize).toBe(14)
    terminal().keyHandler!(new KeyboardEvent('keydown', { key: '0', code: 'Digit0', ctrlKey: true, cancelable: true }))
    await nextTick()
    expect(terminal().options.fontSize).toBe(13)
  })

  it('zooms with Ctrl and the wheel instead of scrolling, up to 32', async () => {
    const { terminal } = await mountTerminal({ ssh_attach_stdout: () => ({ ok: null }) })
    const screen = document.querySelector('.ssh-terminal__screen')!
    const wheel = (init: WheelEventInit) => {
      const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init })
      // This page's wheel events carry no modifier states of their own.
      Object.defineProperty(event, 'ctrlKey', { value: init.ctrlKey === true })
      Object.defineProperty(event, 'metaKey', { value: init.metaKey === true })
      screen.dispatchEvent(event)
      return event
    }
    expect(wheel({ deltaY: -100, ctrlKey: true }).defaultPrevented).toBe(true)
    await nextTick()
    expect(terminal().options.fontSize).toBe(14)
    for (let i = 0; i < 30; i++) wheel({ deltaY: -100, metaKey: true })
    await nextTick()
    expect(terminal().options.fontSize).toBe(32)
    wheel({ deltaY: 100, ctrlKey: true })
    await nextTick()
    expect(terminal().options.fontSize).toBe(31)
    expect(wheel({ deltaY: 100 }).defaultPrevented).toBe(false)
  })

  it('pastes the clipboard once for Cmd+V and copies the selection for Ctrl+Shift+C', async () => {
    const clipboard = { readText: vi.fn().mockResolvedValue('the page\'s read'), writeText: vi.fn().mockResolvedValue(undefined) }
    Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true })
    const { terminal, bridge } = await mountTerminal({
      'ssh_attach_stdout': () => ({ ok: null }),
      'plugin:clipboard-manager|read_text': () => ({ ok: 'pasted text' }),
    })
    expect(terminal().keyHandler!(new KeyboardEvent('keydown', { key: 'v', code: 'KeyV', metaKey: true, cancelable: true }))).toBe(false)
    const nativePaste = new Event('paste', { bubbles: true, cancelable: true })
    document.querySelector('.ssh-terminal__screen')!.dispatchEvent(nativePaste)
    await flush()
    expect(nativePaste.defaultPrevented).toBe(true)
    expect(terminal().pasted).toEqual(['pasted text'])
    // The desktop's read of the clipboard, which takes every text type X programs offer; not the page's own.
    expect(terminal().keyHandler!(new KeyboardEvent('keydown', { key: 'V', code: 'KeyV', ctrlKey: true, shiftKey: true, cancelable: true }))).toBe(false)
    await flush()
    expect(terminal().pasted).toEqual(['pasted text', 'pasted text'])
    expect(bridge.calls.filter((c) => c.cmd === 'plugin:clipboard-manager|read_text')).toHaveLength(2)
    expect(clipboard.readText).not.toHaveBeenCalled()

    terminal().selection = 'chosen'
    expect(terminal().keyHandler!(new KeyboardEvent('keydown', { key: 'C', code: 'KeyC', ctrlKey: true, shiftKey: true, cancelable: true }))).toBe(false)
    expect(clipboard.writeText).toHaveBeenCalledWith('chosen')
    expect(terminal().keyHandler!(new KeyboardEvent('keydown', { key: 'c', code: 'KeyC', ctrlKey: true }))).toBe(true)
  })

  it('after removal drops the terminal and its listeners; late output does nothing', async () => {
    const { bridge, pushChannel, terminal } = await mountTerminal({ ssh_attach_stdout: () => ({ ok: null }) })
    await flush()
    const term = terminal()
    app!.unmount()
    app = null
    await flush()
    expect(term.disposed).toBe(true)
    pushChannel('late')
    expect(term.written).toEqual([])
    const unlistened = bridge.calls.filter((c) => c.cmd === 'plugin:event|unlisten').map((c) => c.args.event)
    expect(unlistened).toEqual(['ssh:exit:s1'])
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick, reactive, type App } from 'vue'
import { createPinia } from 'pinia'
import { emitKeymapAction } from '../app/keymaps'
import { useSettingsStore } from '../app/stores/settings'
import { ACTIVE_TAB_STORAGE_KEY } from '../app/utils/storageKeys'
import { readStoredView, useFrameView, viewAfterAction, type FrameView, type ViewAction } from '../app/composables/frameView'
import { frameParts, type FrameParts } from '../app/composables/frameParts'
import { resizeEdgesFor } from '../app/composables/titleBar'
import { FRAME_RESIZE_WARNING, useFrame } from '../app/composables/useFrame'
import { flush, installFakeBridge, removeFakeBridge } from './fake-bridge'

afterEach(() => {
  localStorage.clear()
  removeFakeBridge()
  document.documentElement.removeAttribute('style')
  document.documentElement.className = ''
})

describe('the stored view', () => {
  it.each<[string, string | null, FrameView | null]>([
    ['terminal', 'terminal', 'terminal'],
    ['sftp', 'sftp', 'sftp'],
    ['nothing', null, null],
    ['an empty text', '', null],
    ['an unknown view', 'files', null],
  ])('%s reads as %s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(ACTIVE_TAB_STORAGE_KEY, stored)
    expect(readStoredView()).toBe(expected)
  })

  it('is written at every change and restored', () => {
    const first = useFrameView()
    first.view.value = 'sftp'
    expect(localStorage.getItem(ACTIVE_TAB_STORAGE_KEY)).toBe('sftp')
    first.view.value = 'terminal'
    expect(localStorage.getItem(ACTIVE_TAB_STORAGE_KEY)).toBe('terminal')
    first.view.value = 'sftp'

    const second = useFrameView()
    expect(second.view.value).toBe('terminal')
    second.restoreView()
    expect(second.view.value).toBe('sftp')
  })
})

describe('view actions', () => {
  it.each<[ViewAction, FrameView, boolean, FrameView]>([
    ['toggleView', 'terminal', false, 'sftp'],
    ['toggleView', 'sftp', false, 'terminal'],
    ['toggleView', 'terminal', true, 'sftp'],
    ['toggleView', 'sftp', true, 'sftp'],
    ['switchToTerminal', 'sftp', false, 'terminal'],
    ['switchToTerminal', 'terminal', false, 'terminal'],
    ['switchToTerminal', 'sftp', true, 'sftp'],
    ['switchToFiles', 'terminal', false, 'sftp'],
    ['switchToFiles', 'terminal', true, 'sftp'],
  ])('%s from %s with an FTP session %s gives %s', (action, view, ftp, expected) => {
    expect(viewAfterAction(action, view, ftp)).toBe(expected)
  })
})

/** Mounts a root component that runs the frame, as app.vue does. */
async function mountFrame(parts: Partial<FrameParts> = {}, settle: () => Promise<unknown> = flush) {
  const host = document.createElement('div')
  document.body.appendChild(host)
  let frame!: ReturnType<typeof useFrame>
  const app: App = createApp(defineComponent({
    setup() {
      frame = useFrame({ ...frameParts, ...parts })
      return () => h('div')
    },
  }))
  app.use(createPinia())
  app.mount(host)
  await settle()
  await settle()
  return { app, frame, unmount: () => { app.unmount(); host.remove() } }
}

function key(init: KeyboardEventInit, target: EventTarget = document.body) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

describe('the frame', () => {
  let maximized: boolean
  let bridge: ReturnType<typeof installFakeBridge>
  const commands = () => bridge.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'get_system_fonts')

  beforeEach(() => {
    maximized = false
    bridge = installFakeBridge((cmd) => {
      if (cmd === 'plugin:window|is_maximized') return { ok: maximized }
      if (cmd === 'get_system_fonts') return { ok: [] }
      return { ok: null }
    })
  })

  it('starts in the terminal view with empty storage, and the theme and text size applied', async () => {
    const { frame, unmount } = await mountFrame()
    const root = document.documentElement
    expect(frame.view.value).toBe('terminal')
    expect(frame.tabs.value).toEqual([])
    expect(root.classList.contains('dark') || root.classList.contains('light')).toBe(true)
    expect(root.style.getPropertyValue('--color-bg-app')).not.toBe('')
    expect(root.style.getPropertyValue('--ui-font-scale')).not.toBe('')
    unmount()
  })

  it('restores the stored view and stores every change the keys make', async () => {
    localStorage.setItem(ACTIVE_TAB_STORAGE_KEY, 'sftp')
    const { frame, unmount } = await mountFrame()
    expect(frame.view.value).toBe('sftp')
    key({ key: '1', code: 'Digit1', altKey: true })
    expect(frame.view.value).toBe('terminal')
    expect(localStorage.getItem(ACTIVE_TAB_STORAGE_KEY)).toBe('terminal')
    unmount()
  })

  it('handles keys in the capture phase, before the focused element stops them', async () => {
    const { frame, unmount } = await mountFrame()
    const element = document.createElement('div')
    document.body.appendChild(element)
    element.addEventListener('keydown', (event) => event.stopPropagation())
    key({ key: '`', code: 'Backquote', ctrlKey: true }, element)
    expect(frame.view.value).toBe('sftp')
    unmount()
    element.remove()
  })

  it('acts on actions raised by others, except while a dialog is open', async () => {
    const { frame, unmount } = await mountFrame()
    emitKeymapAction('switchToFiles')
    const afterFirst = frame.view.value
    frame.connectionManagerOpen.value = true
    emitKeymapAction('switchToTerminal')
    expect([afterFirst, frame.view.value]).toEqual(['sftp', 'sftp'])
    unmount()
  })

  it('zooms the terminal from the keyboard in the terminal view', async () => {
    const { unmount } = await mountFrame()
    const settings = useSettingsStore()
    const before = settings.terminalFontSize
    key({ key: '=', code: 'Equal', ctrlKey: true })
    expect(settings.terminalFontSize).toBe(before + 1)
    key({ key: '0', code: 'Digit0', ctrlKey: true })
    expect(settings.terminalFontSize).toBe(13)
    unmount()
  })

  it('without a settings dialog leaves the settings shortcut alone and opens nothing', async () => {
    const { unmount } = await mountFrame({ SettingsModal: null })
    const settings = useSettingsStore()
    const event = key({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true })
    expect([event.defaultPrevented, settings.isSettingsModalOpen]).toEqual([false, false])
    unmount()
  })

  it('with a settings dialog toggles it on the keymap tab, also from a text field', async () => {
    const { unmount } = await mountFrame({ SettingsModal: defineComponent({ render: () => h('div') }) })
    const settings = useSettingsStore()
    const field = document.createElement('input')
    document.body.appendChild(field)
    key({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }, field)
    const opened = [settings.isSettingsModalOpen, settings.settingsModalTab]
    key({ key: ',', code: 'Comma', ctrlKey: true }, field)
    expect([...opened, settings.isSettingsModalOpen]).toEqual([true, 'keymap', false])
    unmount()
    field.remove()
  })

  it('follows the window maximised state through resize events; the edges go and come back', async () => {
    maximized = true
    const { frame, unmount } = await mountFrame()
    const edges = () => resizeEdgesFor(frame.isMaximized.value).length
    const seen = [edges()]
    maximized = false
    window.__BRINVALE_IPC__!.emit('brinvale://resize', { width: 1440, height: 900 })
    await flush()
    seen.push(edges())
    maximized = true
    window.__BRINVALE_IPC__!.emit('brinvale://resize', { width: 1920, height: 1080 })
    await flush()
    seen.push(edges())
    expect(seen).toEqual([0, 8, 0])
    unmount()
  })

  it('drops its subscription and key handler when removed', async () => {
    // Without the browser store, whose own event subscription lives as long as the page,
    // without the updater store, which asks the shell for the version, and without the vault
    // store, which reads the vault file.
    const { frame, unmount } = await mountFrame({ useBrowserStore: null, useUpdaterStore: null, useVaultStore: null })
    unmount()
    await flush()
    expect(commands()).toEqual(['ssh_list_sessions', 'plugin:window|is_maximized', 'plugin:event|listen', 'plugin:event|unlisten'])
    key({ key: '`', code: 'Backquote', ctrlKey: true })
    expect(frame.view.value).toBe('terminal')
  })

  it('logs a failed subscription with its warning and still starts', async () => {
    removeFakeBridge()
    bridge = installFakeBridge((cmd) => (cmd === 'plugin:event|listen' ? { error: 'denied' } : { ok: false }))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { frame, unmount } = await mountFrame()
    expect(warn).toHaveBeenCalledWith(FRAME_RESIZE_WARNING, 'denied')
    key({ key: '2', code: 'Digit2', altKey: true })
    expect(frame.view.value).toBe('sftp')
    unmount()
  })

  it('outside the desktop shell tries no window operation', async () => {
    removeFakeBridge()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { frame, unmount } = await mountFrame()
    await nextTick()
    unmount()
    expect(warn).not.toHaveBeenCalledWith(FRAME_RESIZE_WARNING, expect.anything())
    expect(frame.isMaximized.value).toBe(false)
  })

  it.each<[string, string, boolean]>([
    ['a text field', '<input id="t" type="text">', false],
    ['a text area', '<textarea id="t"></textarea>', false],
    ['the code editor', '<div class="cm-editor"><div id="t" contenteditable="true"></div></div>', true],
    ['the terminal', '<div class="xterm"><textarea id="t" class="xterm-helper-textarea"></textarea></div>', true],
    ['a plain element', '<div id="t"></div>', true],
    ['a button', '<button id="t">x</button>', true],
  ])('a right-click on %s suppresses the web view menu: %s', async (_, html, suppressed) => {
    const { unmount } = await mountFrame()
    const holder = document.createElement('div')
    holder.innerHTML = html
    document.body.appendChild(holder)
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 })
    document.getElementById('t')!.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(suppressed)
    unmount()
    holder.remove()
  })

  describe('with sessions', () => {
    const tab = (sessionId: string, protocol = 'sftp', defaultRemotePath?: string) =>
      ({ sessionId, host: 'example.test', port: 22, username: 'root', protocol, status: 'connected' as const, defaultRemotePath })

    function parts(list: ReturnType<typeof tab>[], active: string | null) {
      const log: string[] = []
      const store = reactive({
        sessions: list,
        activeSessionId: active,
        get activeSession() {
          return this.sessions.find((candidate) => candidate.sessionId === this.activeSessionId) ?? null
        },
        setActiveSession(id: string) {
          log.push(`activate ${id}`)
          store.activeSessionId = id
        },
        async disconnect(id: string) {
          log.push(`disconnect ${id}`)
          store.sessions = store.sessions.filter((candidate) => candidate.sessionId !== id)
          if (store.activeSessionId === id) store.activeSessionId = store.sessions[0]?.sessionId ?? null
        },
        restoreSessions: async () => {},
      })
      const browser = {
        switchSession: (id: string, path?: string) => log.push(`browse ${id}${path ? ' ' + path : ''}`),
        clearSession: (id: string) => log.push(`clear ${id}`),
      }
      return { log, store, parts: { useSessionStore: () => store, useBrowserStore: () => browser } }
    }

    it('Ctrl+Tab wraps from the last tab to the first and opens its start folder', async () => {
      const given = parts([tab('a', 'sftp', '/srv'), tab('b'), tab('c')], 'c')
      const { unmount } = await mountFrame(given.parts)
      given.log.length = 0
      key({ key: 'Tab', code: 'Tab', ctrlKey: true })
      await flush()
      expect(given.store.activeSessionId).toBe('a')
      expect(given.log.slice(0, 2)).toEqual(['activate a', 'browse a /srv'])
      unmount()
    })

    it('with one tab, next and previous do nothing', async () => {
      const given = parts([tab('a')], 'a')
      const { unmount } = await mountFrame(given.parts)
      given.log.length = 0
      key({ key: 'Tab', code: 'Tab', ctrlKey: true })
      key({ key: 'Tab', code: 'Tab', ctrlKey: true, shiftKey: true })
      expect(given.log).toEqual([])
      unmount()
    })

    it('closing the active middle tab of three forgets its listings, disconnects and activates the first', async () => {
      const given = parts([tab('a'), tab('b'), tab('c')], 'b')
      const { frame, unmount } = await mountFrame(given.parts)
      given.log.length = 0
      await frame.closeSession('b')
      await flush()
      expect(given.log).toEqual(['clear b', 'disconnect b', 'browse a'])
      expect(given.store.activeSessionId).toBe('a')
      unmount()
    })

    it('closing a tab runs the clean-ups of the other parts with its id, after the disconnect', async () => {
      const given = parts([tab('a'), tab('b')], 'a')
      const { frame, unmount } = await mountFrame({ ...given.parts, sessionCleanups: [(id: string) => given.log.push(`cleanup ${id}`)] })
      given.log.length = 0
      await frame.closeSession('b')
      await flush()
      expect(given.log.filter((entry) => !entry.startsWith('browse'))).toEqual(['clear b', 'disconnect b', 'cleanup b'])
      unmount()
    })

    it('a session the server ended closes as any other, with a notice naming it, why, and what stopped with it', async () => {
      const given = parts([tab('a'), tab('b')], 'b')
      const liveSync = { pairings: [{ local_dir: '/home/root/site', remote_dir: '/var/www' }], edits: [{ filename: 'notes.txt' }] }
      const { frame, unmount } = await mountFrame({ ...given.parts, liveSyncOf: (id: string) => (id === 'b' ? liveSync : { pairings: [], edits: [] }) })
      given.log.length = 0
      await frame.endSession('b')
      await flush()
      expect(given.log).toEqual(['clear b', 'disconnect b', 'browse a'])
      expect(frame.notice.value).toEqual({
        text: 'Session root@example.test:22 (SFTP) closed: disconnected by the remote host. '
          + 'Stopped with it: folder pairing /home/root/site → /var/www, live edit of notes.txt.',
        error: true,
      })
      unmount()
    })

    it('an active FTP session shows the files view whatever was stored, and keeps it', async () => {
      localStorage.setItem(ACTIVE_TAB_STORAGE_KEY, 'terminal')
      const given = parts([tab('f', 'ftp')], 'f')
      const { frame, unmount } = await mountFrame(given.parts)
      const seen = [frame.view.value]
      key({ key: '1', code: 'Digit1', altKey: true })
      seen.push(frame.view.value)
      key({ key: '`', code: 'Backquote', ctrlKey: true })
      seen.push(frame.view.value)
      expect(seen).toEqual(['sftp', 'sftp', 'sftp'])
      unmount()
    })

    it('a stored files view is restored for an SSH session', async () => {
      localStorage.setItem(ACTIVE_TAB_STORAGE_KEY, 'sftp')
      const given = parts([tab('s')], 's')
      const { frame, unmount } = await mountFrame(given.parts)
      expect(frame.view.value).toBe('sftp')
      unmount()
    })
  })

  describe('the start-up update check', () => {
    function updaterPart(autoCheckOnStartup: boolean) {
      const checks: unknown[] = []
      const updater = {
        autoCheckOnStartup,
        showHeaderUpdateBadge: false,
        updateAvailable: false,
        latestVersion: null,
        checkForUpdates: async (options: { silent: boolean }) => checks.push(options),
        dismissUpdate: () => {},
      }
      return { checks, parts: { useUpdaterStore: () => updater } }
    }

    it.each<[string, boolean, boolean, number, unknown[]]>([
      ['runs silently 2.5 s after the start-up steps', true, false, 2500, [{ silent: true }]],
      ['has not run before', true, false, 2499, []],
      ['does not run when turned off', false, false, 10000, []],
      ['does not run when the frame was removed before', true, true, 10000, []],
    ])('%s', async (_, auto, removeFirst, elapsed, expected) => {
      const given = updaterPart(auto)
      vi.useFakeTimers()
      try {
        const { unmount } = await mountFrame(given.parts, () => vi.advanceTimersByTimeAsync(0))
        if (removeFirst) unmount()
        await vi.advanceTimersByTimeAsync(elapsed)
        expect(given.checks).toEqual(expected)
        if (!removeFirst) unmount()
      } finally {
        vi.useRealTimers()
      }
    })
  })

  describe('opening a folder in the terminal', () => {
    const session = (sessionId: string, protocol = 'sftp') =>
      ({ sessionId, host: 'example.test', port: 22, username: 'root', protocol, status: 'connected' as const })

    function sessionsPart(active: string | null) {
      const store = {
        sessions: [session('s1'), session('s2')],
        activeSessionId: active,
        get activeSession() {
          return this.sessions.find((tab) => tab.sessionId === this.activeSessionId) ?? null
        },
        setActiveSession(id: string) {
          store.activeSessionId = id
        },
        disconnect: async () => {},
        restoreSessions: async () => {},
      }
      return { useSessionStore: () => store }
    }

    const writes = () => bridge.calls.filter((call) => call.cmd === 'ssh_write_stdin').map((call) => call.args)

    it('types the quoted cd command into the target session and shows the terminal', async () => {
      const { frame, unmount } = await mountFrame(sessionsPart('s1'))
      frame.view.value = 'sftp'
      await frame.openFolderInTerminal("/tmp/it's", 's1')
      expect(writes()).toEqual([{ sessionId: 's1', data: "cd '/tmp/it'\\''s'\n" }])
      expect(frame.view.value).toBe('terminal')
      unmount()
    })

    it('refuses a path with a control character: nothing typed, an error shown, the view kept', async () => {
      const { frame, unmount } = await mountFrame(sessionsPart('s1'))
      frame.view.value = 'sftp'
      await frame.openFolderInTerminal('/tmp/x\nreboot', 's1')
      expect(writes()).toEqual([])
      expect(frame.notice.value?.error).toBe(true)
      expect(frame.view.value).toBe('sftp')
      unmount()
    })

    it('does nothing without a target session', async () => {
      const { frame, unmount } = await mountFrame(sessionsPart(null))
      await frame.openFolderInTerminal('/tmp')
      expect(writes()).toEqual([])
      unmount()
    })
  })
})

describe('the notices of a session that ended or was replaced', () => {
  const ssh = { username: 'ann', host: 'one.test', port: 2222, protocol: 'sftp' }
  const ftp = { ...ssh, port: 21, protocol: 'ftps' }
  const nothing = { pairings: [], edits: [] }
  const both = { pairings: [{ local_dir: '/a', remote_dir: '/b' }, { local_dir: '/c', remote_dir: '/d' }], edits: [{ filename: 'x.conf' }] }

  it.each<[string, typeof ssh, typeof both, string | null]>([
    ['an SSH session', ssh, nothing, 'Session ann@one.test:2222 (SFTP) was reconnected. Its terminal is a new shell.'],
    ['an SSH session with pairings and an edit', ssh, both, 'Session ann@one.test:2222 (SFTP) was reconnected. Its terminal is a new shell. '
      + 'Stopped with it: folder pairing /a → /b, folder pairing /c → /d, live edit of x.conf.'],
    ['an FTPS session with nothing running', ftp, nothing, null],
    ['an FTPS session with an edit', ftp, { pairings: [], edits: [{ filename: 'x.conf' }] },
      'Session ann@one.test:21 (FTPS) was reconnected. Stopped with it: live edit of x.conf.'],
  ])('a reconnect of %s', async (_label, tab, liveSync, expected) => {
    const { sessionReplacedNotice } = await import('../app/utils/sessionNotices')
    expect(sessionReplacedNotice(tab, liveSync)).toBe(expected)
  })

  it('a session the server ended names it even with nothing running on it', async () => {
    const { sessionEndedNotice } = await import('../app/utils/sessionNotices')
    expect(sessionEndedNotice(ftp, nothing)).toBe('Session ann@one.test:21 (FTPS) closed: disconnected by the remote host.')
  })
})

import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defaultKeymaps, type KeymapActionId } from '../app/keymaps'
import { handleFrameKeydown, type FrameKeyContext } from '../app/composables/frameKeys'
import type { FrameView } from '../app/composables/frameView'

interface Setup {
  view?: FrameView
  dialogOpen?: boolean
  settingsDialog?: boolean
  recording?: boolean
  keymaps?: Partial<Record<KeymapActionId, string>>
}

let effects: string[]
let reachedTarget: boolean
let setup: Setup
const onKeydown = (event: KeyboardEvent) => {
  const ctx: FrameKeyContext = {
    view: () => setup.view ?? 'terminal',
    keymaps: () => ({ ...defaultKeymaps, ...setup.keymaps }),
    dialogOpen: () => setup.dialogOpen ?? false,
    recordingShortcut: () => setup.recording ?? false,
    toggleSettings: setup.settingsDialog === false ? null : () => effects.push('settings'),
    zoomInTerminal: () => effects.push('zoomIn'),
    zoomOutTerminal: () => effects.push('zoomOut'),
    resetTerminalZoom: () => effects.push('zoomReset'),
    dispatch: (id) => effects.push(id),
  }
  handleFrameKeydown(event, ctx)
}
const onTarget = () => {
  reachedTarget = true
}

beforeEach(() => {
  effects = []
  reachedTarget = false
  document.body.innerHTML = `
    <input id="text" type="text">
    <textarea id="area"></textarea>
    <input id="box" type="checkbox">
    <div id="plain" tabindex="0"></div>
    <div class="xterm"><textarea id="terminal" class="xterm-helper-textarea"></textarea></div>`
  for (const element of document.body.querySelectorAll('*')) element.addEventListener('keydown', onTarget)
  window.addEventListener('keydown', onKeydown, true)
})

afterEach(() => {
  window.removeEventListener('keydown', onKeydown, true)
  document.body.innerHTML = ''
})

function press(targetId: string, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  document.getElementById(targetId)!.dispatchEvent(event)
  return { prevented: event.defaultPrevented, stopped: !reachedTarget, effects }
}

const ctrl = (key: string, code: string, more: KeyboardEventInit = {}): KeyboardEventInit => ({ key, code, ctrlKey: true, ...more })

// What the frame does with one key press: consumed (default prevented, event
// stopped) with an effect, or left alone for the focused element.
type Outcome = 'left alone' | string
const cases: [string, string, KeyboardEventInit, Setup, Outcome][] = [
  ['Ctrl+` toggles the view', 'plain', ctrl('`', 'Backquote'), {}, 'toggleView'],
  ['Ctrl+` in a text field types', 'text', ctrl('`', 'Backquote'), {}, 'left alone'],
  ['Ctrl+` in the terminal toggles the view', 'terminal', ctrl('`', 'Backquote'), {}, 'toggleView'],
  ['Ctrl+` on a checkbox toggles the view', 'box', ctrl('`', 'Backquote'), {}, 'toggleView'],
  ['Alt+2 switches to the files', 'plain', { key: '2', code: 'Digit2', altKey: true }, {}, 'switchToFiles'],
  ['Alt+2 in a text field types', 'text', { key: '2', code: 'Digit2', altKey: true }, {}, 'left alone'],
  ['Alt+1 in the files view switches to the terminal', 'plain', { key: '1', code: 'Digit1', altKey: true }, { view: 'sftp' }, 'switchToTerminal'],
  ['Ctrl+Shift+P in a text field toggles settings', 'text', ctrl('P', 'KeyP', { shiftKey: true }), {}, 'settings'],
  ['Cmd+Shift+P in the terminal toggles settings', 'terminal', { key: 'p', code: 'KeyP', metaKey: true, shiftKey: true }, {}, 'settings'],
  ['Ctrl+, in a text area toggles settings', 'area', ctrl(',', 'Comma'), {}, 'settings'],
  ['Cmd+, by position code toggles settings', 'plain', { key: '<', code: 'Comma', metaKey: true }, {}, 'settings'],
  ['Ctrl+Shift+P over an open dialog toggles settings', 'text', ctrl('P', 'KeyP', { shiftKey: true }), { dialogOpen: true }, 'settings'],
  ['a rebound settings shortcut toggles settings', 'plain', { key: 'F1', code: 'F1' }, { keymaps: { openKeymap: 'F1' } }, 'settings'],
  ['Ctrl+Alt+, is no settings toggle', 'plain', ctrl(',', 'Comma', { altKey: true }), {}, 'left alone'],
  ['Ctrl+` over an open dialog is left to the dialog', 'plain', ctrl('`', 'Backquote'), { dialogOpen: true }, 'left alone'],
  ['Ctrl+Tab in a text field goes to the next tab', 'text', ctrl('Tab', 'Tab'), {}, 'nextSession'],
  ['Ctrl+Shift+Tab in a text field goes to the previous tab', 'text', ctrl('Tab', 'Tab', { shiftKey: true }), {}, 'prevSession'],
  ['Ctrl+Tab over an open dialog is left alone', 'plain', ctrl('Tab', 'Tab'), { dialogOpen: true }, 'left alone'],
  ['Tab in the files view is left to the browser whatever it is bound to', 'plain', { key: 'Tab', code: 'Tab' }, { view: 'sftp', keymaps: { toggleView: 'Tab' } }, 'left alone'],
  ['F2 in the files view is left to the browser whatever it is bound to', 'plain', { key: 'F2', code: 'F2' }, { view: 'sftp', keymaps: { toggleView: 'F2' } }, 'left alone'],
  ['F2 bound to toggleView acts in the terminal view', 'plain', { key: 'F2', code: 'F2' }, { keymaps: { toggleView: 'F2' } }, 'toggleView'],
  ['F5 is a file-manager action, left to the browser', 'plain', { key: 'F5', code: 'F5' }, { view: 'sftp' }, 'left alone'],
  ['Ctrl+L is a file-manager action, left to the browser', 'plain', ctrl('l', 'KeyL'), { view: 'sftp' }, 'left alone'],
  ['Ctrl+= zooms the terminal in', 'plain', ctrl('=', 'Equal'), {}, 'zoomIn'],
  ['Ctrl++ on the keypad zooms the terminal in', 'terminal', ctrl('+', 'NumpadAdd'), {}, 'zoomIn'],
  ['Cmd+- zooms the terminal out', 'terminal', { key: '-', code: 'Minus', metaKey: true }, {}, 'zoomOut'],
  ['Ctrl+Shift+_ zooms the terminal out', 'terminal', ctrl('_', 'Minus', { shiftKey: true }), {}, 'zoomOut'],
  ['Ctrl+0 resets the terminal zoom', 'terminal', ctrl('0', 'Digit0'), {}, 'zoomReset'],
  ['Ctrl+Shift+0 does not reset the zoom', 'terminal', ctrl(')', 'Digit0', { shiftKey: true }), {}, 'left alone'],
  ['Ctrl+Alt+= does not zoom', 'terminal', ctrl('=', 'Equal', { altKey: true }), {}, 'left alone'],
  ['Ctrl+= in the files view does not zoom', 'plain', ctrl('=', 'Equal'), { view: 'sftp' }, 'left alone'],
  ['Ctrl+= in a text field does not zoom', 'text', ctrl('=', 'Equal'), {}, 'left alone'],
  ['a plain letter is left alone', 'plain', { key: 'a', code: 'KeyA' }, {}, 'left alone'],
  ['an action with an empty shortcut matches nothing', 'plain', ctrl('`', 'Backquote'), { keymaps: { toggleView: '' } }, 'left alone'],
  ['without a settings dialog Ctrl+Shift+P is left alone', 'plain', ctrl('P', 'KeyP', { shiftKey: true }), { settingsDialog: false }, 'left alone'],
  ['without a settings dialog Ctrl+, is left alone', 'plain', ctrl(',', 'Comma'), { settingsDialog: false }, 'left alone'],
  ['Ctrl+Shift+P while a shortcut is recorded is left to the recorder', 'plain', ctrl('P', 'KeyP', { shiftKey: true }), { recording: true, dialogOpen: true }, 'left alone'],
  ['Ctrl+, while a shortcut is recorded is left to the recorder', 'plain', ctrl(',', 'Comma'), { recording: true, dialogOpen: true }, 'left alone'],
  ['a rebound settings shortcut while recording is left to the recorder', 'plain', { key: 'F1', code: 'F1' }, { recording: true, keymaps: { openKeymap: 'F1' } }, 'left alone'],
  ['Ctrl+` while a shortcut is recorded is left to the recorder', 'plain', ctrl('`', 'Backquote'), { recording: true }, 'left alone'],
  ['Ctrl+= in the terminal while recording does not zoom', 'terminal', ctrl('=', 'Equal'), { recording: true }, 'left alone'],
]

describe('the frame key handler', () => {
  it.each(cases)('%s', (_, target, init, given, outcome) => {
    setup = given
    const result = press(target, init)
    if (outcome === 'left alone') {
      expect(result).toEqual({ prevented: false, stopped: false, effects: [] })
    } else {
      expect(result).toEqual({ prevented: true, stopped: true, effects: [outcome] })
    }
  })

  it.each<[string, FrameView, boolean]>([
    ['files view', 'sftp', true],
    ['terminal view, where the remote shell gets it', 'terminal', false],
  ])('Ctrl+P in the %s', (_, view, prevented) => {
    setup = { view }
    expect(press('plain', ctrl('p', 'KeyP'))).toEqual({ prevented, stopped: false, effects: [] })
  })
})

import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  defaultKeymaps,
  emitKeymapAction,
  findKeymapAction,
  isEditableTarget,
  isFileManagerAction,
  keymapActions,
  keymapPresets,
  matchesShortcut,
  normalizeKeyName,
  onKeymapAction,
  readStoredKeymaps,
  splitShortcut,
  type ShortcutKeyEvent,
} from '../app/keymaps'

type Mods = Partial<Pick<ShortcutKeyEvent, 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>>

function key(init: Omit<ShortcutKeyEvent, keyof Mods> & Mods): ShortcutKeyEvent {
  return { ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...init }
}

const ctrl = { ctrlKey: true }

describe('matchesShortcut', () => {
  it.each<[string, ShortcutKeyEvent, string, boolean]>([
    ['Ctrl with l', key({ key: 'l', code: 'KeyL', ...ctrl }), 'Ctrl+L', true],
    ['Ctrl with L', key({ key: 'L', code: 'KeyL', ...ctrl }), 'Ctrl+L', true],
    ['Cmd with L against a Ctrl shortcut', key({ key: 'l', code: 'KeyL', metaKey: true }), 'Ctrl+L', false],
    ['Ctrl with Shift and L against Ctrl+L', key({ key: 'L', code: 'KeyL', ctrlKey: true, shiftKey: true }), 'Ctrl+L', false],
    ['L without Ctrl against Ctrl+L', key({ key: 'l', code: 'KeyL' }), 'Ctrl+L', false],
    ['Cmd with L against Cmd+L', key({ key: 'l', code: 'KeyL', metaKey: true }), 'Cmd+L', true],
    ['modifier words in any case and with blanks', key({ key: 'p', ctrlKey: true, shiftKey: true }), ' control + SHIFT + p ', true],
    ['Meta and Command name the same modifier', key({ key: 'k', metaKey: true }), 'Command+K', true],
    ['Shift+P with the shifted value P', key({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+P', true],
    ['Alt+1 where Alt with 1 types another character', key({ key: '¡', code: 'Digit1', altKey: true }), 'Alt+1', true],
    ['Alt+T by the position code of T', key({ key: '†', code: 'KeyT', altKey: true }), 'Alt+T', true],
    ['Alt+2 by the legacy key code only', key({ key: '™', keyCode: 50, altKey: true }), 'Alt+2', true],
    ['Alt+1 by the legacy key code only', key({ key: '¡', keyCode: 49, altKey: true }), 'Alt+1', true],
    ['Alt+1 does not match the 2 key', key({ key: '™', code: 'Digit2', keyCode: 50, altKey: true }), 'Alt+1', false],
    ['the backquote value', key({ key: '`', ...ctrl }), 'Ctrl+`', true],
    ['the Backquote position code', key({ key: 'x', code: 'Backquote', ...ctrl }), 'Ctrl+`', true],
    ['the legacy key code 192', key({ key: 'Unidentified', keyCode: 192, ...ctrl }), 'Ctrl+`', true],
    ['a dead key', key({ key: 'Dead', code: 'Quote', ...ctrl }), 'Ctrl+`', true],
    ['a tilde', key({ key: '~', ...ctrl }), 'Ctrl+`', true],
    ['the backquote with Alt held too', key({ key: '`', ctrlKey: true, altKey: true }), 'Ctrl+`', false],
    ['the Comma position code', key({ key: ';', code: 'Comma', ...ctrl }), 'Ctrl+,', true],
    ['the legacy key code 188', key({ key: 'x', keyCode: 188, ...ctrl }), 'Ctrl+,', true],
    ['the legacy key code 9 for Tab', key({ key: 'Unidentified', keyCode: 9, ...ctrl }), 'Ctrl+Tab', true],
    ['Left names ArrowLeft', key({ key: 'ArrowLeft', code: 'ArrowLeft', altKey: true }), 'Alt+Left', true],
    ['Esc names Escape', key({ key: 'Escape', code: 'Escape' }), 'Esc', true],
    ['PgDn names PageDown', key({ key: 'PageDown' }), 'PgDn', true],
    ['a function key', key({ key: 'F5', code: 'F5' }), 'F5', true],
    ['F5 with Alt against F5', key({ key: 'F5', code: 'F5', altKey: true }), 'F5', false],
    ['a key the web view names itself', key({ key: 'MediaPlayPause' }), 'MediaPlayPause', true],
    ['an event without key or code', key({ ...ctrl }), 'Ctrl+L', false],
    ['an empty shortcut', key({ key: '' }), '', false],
    ['a blank shortcut', key({ key: ' ', code: 'Space' }), '   ', false],
    ['the plus key with a modifier', key({ key: '+', code: 'Equal', ...ctrl }), 'Ctrl++', false],
    ['a shortcut without its key against an event without code', key({ key: 'Unidentified', ...ctrl }), 'Ctrl+', false],
    ['a shortcut of two keys', key({ key: 'a', code: 'KeyA', ...ctrl }), 'Ctrl+A+B', false],
    ['a shortcut of modifiers only', key({ key: 'Control', code: 'ControlLeft', ...ctrl }), 'Ctrl', false],
  ])('%s', (_, event, shortcut, expected) => {
    expect(matchesShortcut(event, shortcut)).toBe(expected)
  })

  it('takes a real KeyboardEvent', () => {
    const event = new KeyboardEvent('keydown', { key: 'L', code: 'KeyL', ctrlKey: true })
    expect(matchesShortcut(event, 'Ctrl+L')).toBe(true)
    expect(matchesShortcut(event, 'Alt+L')).toBe(false)
  })
})

describe('normalizeKeyName', () => {
  it.each([
    ['Backquote', '`'], ['~', '`'], ['Dead', '`'], ['`', '`'],
    [' Esc ', 'escape'], ['ESCAPE', 'escape'],
    ['PgDn', 'pagedown'], ['PageDown', 'pagedown'], ['PgUp', 'pageup'], ['PageUp', 'pageup'],
    ['Left', 'arrowleft'], ['ArrowRight', 'arrowright'], ['up', 'arrowup'], ['Down', 'arrowdown'],
    ['Comma', ','], [',', ','],
    ['F12', 'f12'], ['Tab', 'tab'], ['constructor', 'constructor'],
  ])('%j becomes %j', (name, normal) => {
    expect(normalizeKeyName(name)).toBe(normal)
  })
})

describe('findKeymapAction', () => {
  it.each<[string, ShortcutKeyEvent, string | null]>([
    ['Ctrl+Shift+P', key({ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }), 'openKeymap'],
    ['Ctrl+Shift+Tab', key({ key: 'Tab', code: 'Tab', ctrlKey: true, shiftKey: true }), 'prevSession'],
    ['Ctrl+Tab', key({ key: 'Tab', code: 'Tab', ...ctrl }), 'nextSession'],
    ['Tab', key({ key: 'Tab', code: 'Tab' }), 'togglePane'],
    ['Alt+F5', key({ key: 'F5', code: 'F5', altKey: true }), 'transferCopy'],
    ['Backspace', key({ key: 'Backspace', code: 'Backspace' }), 'navUp'],
    ['Ctrl+Q', key({ key: 'q', code: 'KeyQ', ...ctrl }), null],
  ])('finds %s as %s in the default key map', (_, event, expected) => {
    expect(findKeymapAction(event)).toBe(expected)
  })

  it('never gives Ctrl+Tab with Shift held to nextSession', () => {
    const keymaps = { ...defaultKeymaps, prevSession: '' }
    expect(findKeymapAction(key({ key: 'Tab', code: 'Tab', ctrlKey: true, shiftKey: true }), keymaps)).toBeNull()
  })

  it('lets the fixed order decide between actions sharing a shortcut', () => {
    const keymaps = { ...defaultKeymaps, toggleView: 'F1', switchToTerminal: 'F1', togglePane: 'F1', navUp: 'F1' }
    expect(findKeymapAction(key({ key: 'F1', code: 'F1' }), keymaps)).toBe('toggleView')
    expect(findKeymapAction(key({ key: 'F1', code: 'F1' }), { ...keymaps, toggleView: '', switchToTerminal: '' })).toBe('navUp')
  })

  it('skips actions bound to nothing', () => {
    expect(findKeymapAction(key({ key: 'F5', code: 'F5' }), { ...defaultKeymaps, refresh: '' })).toBeNull()
  })
})

describe('action table', () => {
  it('holds the default shortcuts and the file-manager actions', () => {
    expect(defaultKeymaps).toEqual({
      openKeymap: 'Ctrl+Shift+P', toggleView: 'Ctrl+`', switchToTerminal: 'Alt+1', switchToFiles: 'Alt+2',
      nextSession: 'Ctrl+Tab', prevSession: 'Ctrl+Shift+Tab', togglePane: 'Tab', editPath: 'Ctrl+L',
      refresh: 'F5', transferCopy: 'Alt+F5', transferMove: 'F6', newFolder: 'F7', deleteFiles: 'F8',
      navBack: 'Alt+Left', navForward: 'Alt+Right', navUp: 'Backspace',
    })
    const fileManager = keymapActions.filter((action) => isFileManagerAction(action.id)).map((action) => action.id)
    expect(fileManager).toEqual([
      'togglePane', 'editPath', 'refresh', 'transferCopy', 'transferMove',
      'newFolder', 'deleteFiles', 'navBack', 'navForward', 'navUp',
    ])
    expect(isFileManagerAction('nope')).toBe(false)
  })

  it('offers the three presets as whole key maps', () => {
    const byId = Object.fromEntries(keymapPresets.map((preset) => [preset.id, preset]))
    expect(keymapPresets.map((preset) => [preset.id, preset.name])).toEqual([
      ['default', 'Modern (Default)'], ['alt', 'Alt-Based'], ['function', 'Function Keys'],
    ])
    expect(byId.default!.keymaps).toEqual(defaultKeymaps)
    expect(byId.alt!.keymaps).toEqual({ ...defaultKeymaps, toggleView: 'Alt+T' })
    expect(byId.function!.keymaps).toEqual({ ...defaultKeymaps, toggleView: 'F4', switchToTerminal: 'F1', switchToFiles: 'F3' })
  })
})

describe('splitShortcut', () => {
  it.each([
    ['Ctrl + Shift+P', ['Ctrl', 'Shift', 'P']],
    ['F5', ['F5']],
    ['', []],
  ])('%j gives %j', (text, parts) => {
    expect(splitShortcut(text)).toEqual(parts)
  })
})

describe('isEditableTarget', () => {
  afterEach(() => {
    document.body.innerHTML = ''
  })

  it.each<[string, string, boolean]>([
    ['a text input', '<input id="t" type="text">', true],
    ['an input without a type', '<input id="t">', true],
    ['a password input', '<input id="t" type="password">', true],
    ['a checkbox', '<input id="t" type="checkbox">', false],
    ['a range', '<input id="t" type="range">', false],
    ['a submit button input', '<input id="t" type="submit">', false],
    ['a text area', '<textarea id="t"></textarea>', true],
    ['the terminal\'s hidden input', '<div class="xterm"><textarea id="t" class="xterm-helper-textarea"></textarea></div>', false],
    ['an input inside the terminal', '<div class="terminal"><input id="t" type="text"></div>', false],
    ['inside the code editor', '<div class="cm-editor"><div><span id="t">x</span></div></div>', true],
    ['a content-editable element', '<div contenteditable="true"><b id="t">x</b></div>', true],
    ['a plain button', '<button id="t">x</button>', false],
    ['a plain element', '<div id="t">x</div>', false],
  ])('%s: %s', (_, html, expected) => {
    document.body.innerHTML = html
    expect(isEditableTarget(document.getElementById('t'))).toBe(expected)
  })

  it.each([null, undefined])('is false for the missing target %s', (target) => {
    expect(isEditableTarget(target)).toBe(false)
  })

  it('is false for the window and the document', () => {
    expect(isEditableTarget(window)).toBe(false)
    expect(isEditableTarget(document)).toBe(false)
  })
})

describe('keymap action listeners', () => {
  it('calls each listener once, in order, past a failing one, until it is removed', () => {
    const calls: string[] = []
    const first = (id: string) => calls.push(`first:${id}`)
    const failing = () => {
      throw new Error('boom')
    }
    const last = (id: string) => calls.push(`last:${id}`)
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    const removeFirst = onKeymapAction(first)
    const removeAgain = onKeymapAction(first)
    const removeFailing = onKeymapAction(failing)
    const removeLast = onKeymapAction(last)

    emitKeymapAction('toggleView')
    removeFirst()
    emitKeymapAction('nextSession')
    removeAgain()
    removeFailing()
    removeLast()
    emitKeymapAction('refresh')

    expect(calls).toEqual(['first:toggleView', 'last:toggleView', 'last:nextSession'])
    expect(consoleError).toHaveBeenCalledTimes(2)
    expect(consoleError).toHaveBeenCalledWith('Error in keymap listener:', expect.any(Error))
  })
})

describe('readStoredKeymaps', () => {
  afterEach(() => localStorage.clear())

  const MARKER = 'brinvale_keymap_ctrl_shift_p_v1'

  it('gives the defaults and writes nothing when nothing is stored', () => {
    for (const stored of [null, '']) {
      localStorage.clear()
      if (stored !== null) localStorage.setItem('brinvale_keymaps', stored)
      expect(readStoredKeymaps()).toEqual(defaultKeymaps)
      expect(localStorage.getItem(MARKER)).toBeNull()
    }
  })

  it.each<[string, Record<string, unknown>, Record<string, string>]>([
    ['an old copy on F5 moves to Alt+F5 and refresh takes F5', { transferCopy: 'F5' }, {}],
    ['an empty refresh becomes F5', { refresh: '' }, {}],
    ['an old copy on F5 with refresh set stays', { transferCopy: 'F5', refresh: 'Ctrl+R' }, { transferCopy: 'F5', refresh: 'Ctrl+R' }],
    ['a user change is overlaid on the defaults', { navUp: 'Alt+Up', togglePane: '' }, { navUp: 'Alt+Up', togglePane: '' }],
    ['names that are no action are kept', { somethingElse: 'F9' }, { somethingElse: 'F9' }],
  ])('%s', (_, stored, changes) => {
    localStorage.setItem(MARKER, 'true')
    localStorage.setItem('brinvale_keymaps', JSON.stringify(stored))
    expect(readStoredKeymaps()).toEqual({ ...defaultKeymaps, ...changes })
  })

  it('corrects the settings shortcut once, stores it, and then keeps the user\'s Ctrl+,', () => {
    localStorage.setItem('brinvale_keymaps', JSON.stringify({ openKeymap: 'Ctrl+,', navUp: 'Alt+Up' }))

    const first = readStoredKeymaps()
    expect(first).toEqual({ ...defaultKeymaps, navUp: 'Alt+Up' })
    expect(localStorage.getItem(MARKER)).toBe('true')
    expect(JSON.parse(localStorage.getItem('brinvale_keymaps')!)).toEqual(first)

    localStorage.setItem('brinvale_keymaps', JSON.stringify({ openKeymap: 'Ctrl+,' }))
    expect(readStoredKeymaps().openKeymap).toBe('Ctrl+,')
  })

  it.each([
    ['missing', {}],
    ['empty', { openKeymap: '' }],
  ])('sets a %s settings shortcut to Ctrl+Shift+P on the first reading', (_, stored) => {
    localStorage.setItem('brinvale_keymaps', JSON.stringify(stored))
    expect(readStoredKeymaps().openKeymap).toBe('Ctrl+Shift+P')
  })

  it.each(['not json', '[1, 2]', '"F5"', 'null', '42'])('reads %j as the defaults with a warning', (stored) => {
    const consoleWarn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    localStorage.setItem('brinvale_keymaps', stored)
    expect(readStoredKeymaps()).toEqual(defaultKeymaps)
    expect(consoleWarn).toHaveBeenCalledWith('Failed to parse saved keymaps:', expect.anything())
    expect(localStorage.getItem('brinvale_keymaps')).toBe(stored)
  })
})

/**
 * Keyboard actions, their default and preset shortcuts, and how a key event is
 * matched against a shortcut text such as "Ctrl+Shift+P".
 */
import { KEYMAP_CTRL_SHIFT_P_MARKER, KEYMAPS_STORAGE_KEY } from '../utils/storageKeys'

export type KeymapCategory = 'view' | 'connections' | 'fileManager'

export type KeymapActionId =
  | 'openKeymap'
  | 'toggleView'
  | 'switchToTerminal'
  | 'switchToFiles'
  | 'nextSession'
  | 'prevSession'
  | 'togglePane'
  | 'editPath'
  | 'refresh'
  | 'transferCopy'
  | 'transferMove'
  | 'newFolder'
  | 'deleteFiles'
  | 'navBack'
  | 'navForward'
  | 'navUp'

export interface KeymapAction {
  id: KeymapActionId
  title: string
  description: string
  category: KeymapCategory
  defaultShortcut: string
}

/** Action id to shortcut text; further names that are no action may be carried along. */
export type Keymaps = Record<KeymapActionId, string> & { [name: string]: string }

export interface KeymapPreset {
  id: string
  name: string
  description: string
  keymaps: Keymaps
}

/** The actions in display order. */
export const keymapActions: readonly KeymapAction[] = Object.freeze([
  { id: 'openKeymap', category: 'view', defaultShortcut: 'Ctrl+Shift+P', title: 'Open Settings / Keymaps', description: 'Open Settings dialog from anywhere (Ctrl+Shift+P or Ctrl+,)' },
  { id: 'toggleView', category: 'view', defaultShortcut: 'Ctrl+`', title: 'Toggle Terminal / Files', description: 'Quickly toggle between active SSH terminal and SFTP/FTP file manager' },
  { id: 'switchToTerminal', category: 'view', defaultShortcut: 'Alt+1', title: 'Switch to Terminal', description: 'Directly focus and open the interactive SSH shell' },
  { id: 'switchToFiles', category: 'view', defaultShortcut: 'Alt+2', title: 'Switch to Files', description: 'Directly open the SFTP / FTP file browser' },
  { id: 'nextSession', category: 'connections', defaultShortcut: 'Ctrl+Tab', title: 'Next Connection Tab', description: 'Switch to the next active connection tab (e.g. Ctrl+Tab)' },
  { id: 'prevSession', category: 'connections', defaultShortcut: 'Ctrl+Shift+Tab', title: 'Previous Connection Tab', description: 'Switch to the previous active connection tab (e.g. Ctrl+Shift+Tab)' },
  { id: 'togglePane', category: 'fileManager', defaultShortcut: 'Tab', title: 'Switch Active Pane (Tab)', description: 'Toggle active focus between Local and Remote file browser panes' },
  { id: 'editPath', category: 'fileManager', defaultShortcut: 'Ctrl+L', title: 'Focus Address Bar / Breadcrumbs', description: 'Jump to breadcrumb path bar and select full path for direct typing (Ctrl+L)' },
  { id: 'refresh', category: 'fileManager', defaultShortcut: 'F5', title: 'Refresh Directory Listing (F5)', description: 'Reload file list from disk or remote server (F5, Ctrl+R, or Ctrl+F5 for both)' },
  { id: 'transferCopy', category: 'fileManager', defaultShortcut: 'Alt+F5', title: 'Copy / Transfer to Other Pane (Alt+F5)', description: 'Upload local files or download remote files to opposite pane' },
  { id: 'transferMove', category: 'fileManager', defaultShortcut: 'F6', title: 'Move to Other Pane (F6)', description: 'Transfer selected files to opposite pane and delete from source' },
  { id: 'newFolder', category: 'fileManager', defaultShortcut: 'F7', title: 'New Folder (F7)', description: 'Create a new directory in the active pane' },
  { id: 'deleteFiles', category: 'fileManager', defaultShortcut: 'F8', title: 'Delete Selected (F8 / Delete)', description: 'Delete selected files or folders in the active pane' },
  { id: 'navBack', category: 'fileManager', defaultShortcut: 'Alt+Left', title: 'Navigate Back (Alt+Left)', description: 'Go to previously visited folder in active pane' },
  { id: 'navForward', category: 'fileManager', defaultShortcut: 'Alt+Right', title: 'Navigate Forward (Alt+Right)', description: 'Go to next visited folder in active pane history' },
  { id: 'navUp', category: 'fileManager', defaultShortcut: 'Backspace', title: 'Go to Parent Directory (Backspace)', description: 'Navigate up to the containing parent folder (..)' },
] satisfies KeymapAction[])

export const defaultKeymaps: Readonly<Keymaps> = Object.freeze(
  Object.fromEntries(keymapActions.map((action) => [action.id, action.defaultShortcut])) as Keymaps,
)

/** The actions the file browser performs itself. */
export const fileManagerActions: readonly KeymapActionId[] = Object.freeze(
  keymapActions.filter((action) => action.category === 'fileManager').map((action) => action.id),
)

/** The order in which actions are tried; the first match wins. */
export const keymapMatchOrder: readonly KeymapActionId[] = Object.freeze([
  'openKeymap',
  'prevSession',
  'nextSession',
  'toggleView',
  'switchToTerminal',
  'switchToFiles',
  'editPath',
  'refresh',
  'navBack',
  'navForward',
  'navUp',
  'transferCopy',
  'transferMove',
  'newFolder',
  'deleteFiles',
  'togglePane',
] satisfies KeymapActionId[])

function preset(id: string, name: string, description: string, changes: Partial<Keymaps>): KeymapPreset {
  return Object.freeze({ id, name, description, keymaps: Object.freeze({ ...defaultKeymaps, ...changes }) as Keymaps })
}

export const keymapPresets: readonly KeymapPreset[] = Object.freeze([
  preset('default', 'Modern (Default)', 'F5 refresh, Ctrl+Tab for tabs, Tab for pane toggle, F6-F8 dual-pane shortcuts', {}),
  preset('alt', 'Alt-Based', 'Alt+T view toggle, Tab for pane toggle, F5 refresh, F6-F8 dual-pane shortcuts', {
    toggleView: 'Alt+T',
  }),
  preset('function', 'Function Keys', 'F4 view toggle, F1 terminal, F3 files, F5 refresh, Tab for pane toggle', {
    toggleView: 'F4',
    switchToTerminal: 'F1',
    switchToFiles: 'F3',
  }),
])

const KEY_NAME_FOLDS: Record<string, string> = {
  'backquote': '`',
  '~': '`',
  'dead': '`',
  '`': '`',
  'esc': 'escape',
  'escape': 'escape',
  'pagedown': 'pagedown',
  'pgdn': 'pagedown',
  'pageup': 'pageup',
  'pgup': 'pageup',
  'left': 'arrowleft',
  'arrowleft': 'arrowleft',
  'right': 'arrowright',
  'arrowright': 'arrowright',
  'up': 'arrowup',
  'arrowup': 'arrowup',
  'down': 'arrowdown',
  'arrowdown': 'arrowdown',
  'comma': ',',
  ',': ',',
}

/** Trims, lower-cases and folds the different names of one key into one. */
export function normalizeKeyName(name: string): string {
  const lower = name.trim().toLowerCase()
  return Object.hasOwn(KEY_NAME_FOLDS, lower) ? KEY_NAME_FOLDS[lower]! : lower
}

/** The parts of a key event that shortcuts look at. */
export interface ShortcutKeyEvent {
  key?: string
  code?: string
  keyCode?: number
  ctrlKey: boolean
  altKey: boolean
  shiftKey: boolean
  metaKey: boolean
}

type Modifier = 'ctrl' | 'alt' | 'shift' | 'meta'

const MODIFIER_WORDS = new Map<string, Modifier>([
  ['ctrl', 'ctrl'],
  ['control', 'ctrl'],
  ['alt', 'alt'],
  ['shift', 'shift'],
  ['meta', 'meta'],
  ['cmd', 'meta'],
  ['command', 'meta'],
])

const LEGACY_KEY_CODES = new Map<number, string>([[192, '`'], [188, ','], [9, 'tab'], [49, '1'], [50, '2']])

/**
 * Whether the event is the shortcut: the four modifier states must be exactly
 * those the shortcut names, and the one remaining part must be the key, by its
 * value, its position code or its legacy key code.
 */
export function matchesShortcut(event: ShortcutKeyEvent, shortcut: string): boolean {
  if (!shortcut || !shortcut.trim()) return false
  const required = { ctrl: false, alt: false, shift: false, meta: false }
  const keys: string[] = []
  for (const part of shortcut.split('+').map((p) => p.trim())) {
    const modifier = MODIFIER_WORDS.get(part.toLowerCase())
    if (modifier) required[modifier] = true
    else keys.push(part)
  }
  if (
    event.ctrlKey !== required.ctrl
    || event.altKey !== required.alt
    || event.shiftKey !== required.shift
    || event.metaKey !== required.meta
  ) {
    return false
  }
  if (keys.length !== 1) return false
  const key = normalizeKeyName(keys[0]!)
  if (!key) return false

  const value = normalizeKeyName(event.key ?? '')
  const code = normalizeKeyName(event.code ?? '')
  if (value === key || code === key) return true
  if (code.startsWith('digit') && code.slice('digit'.length) === key) return true
  if (code.startsWith('key') && code.slice('key'.length) === key) return true
  return event.keyCode !== undefined && LEGACY_KEY_CODES.get(event.keyCode) === key
}

/** The first action, in match order, whose non-empty shortcut the event matches. */
export function findKeymapAction(
  event: ShortcutKeyEvent,
  keymaps: Readonly<Record<string, string>> = defaultKeymaps,
): KeymapActionId | null {
  for (const id of keymapMatchOrder) {
    const shortcut = keymaps[id]
    if (shortcut && matchesShortcut(event, shortcut)) return id
  }
  return null
}

export function isFileManagerAction(id: string): boolean {
  return (fileManagerActions as readonly string[]).includes(id)
}

/** The trimmed parts of a shortcut text, for drawing key caps. */
export function splitShortcut(shortcut: string): string[] {
  if (!shortcut || !shortcut.trim()) return []
  return shortcut.split('+').map((part) => part.trim())
}

const NON_TEXT_INPUT_TYPES = new Set(['checkbox', 'radio', 'button', 'submit', 'range', 'reset'])

/** Whether key presses on the target are typing, which shortcuts must leave alone. */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (!target || !(target instanceof HTMLElement)) return false
  if (target.classList.contains('xterm-helper-textarea')) return false
  if (target.closest('.xterm, .terminal')) return false
  if (target instanceof HTMLTextAreaElement) return true
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUT_TYPES.has(target.type.toLowerCase())
  return target.isContentEditable || target.closest('.cm-editor') !== null
}

export type KeymapActionListener = (id: KeymapActionId) => void

const listeners = new Set<KeymapActionListener>()

/** Adds a listener for actions raised with `emitKeymapAction`; returns its remover. */
export function onKeymapAction(listener: KeymapActionListener): () => void {
  listeners.add(listener)
  return () => {
    listeners.delete(listener)
  }
}

/** Calls every listener with the action, in the order they were added. */
export function emitKeymapAction(id: KeymapActionId): void {
  for (const listener of [...listeners]) {
    try {
      listener(id)
    } catch (error) {
      console.error('Error in keymap listener:', error)
    }
  }
}


function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/**
 * Reads the user's key map from storage, applying its corrections. The
 * one-time correction of the settings shortcut writes its marker and the
 * corrected key map back at once.
 */
export function readStoredKeymaps(storage: Storage = localStorage): Keymaps {
  const text = storage.getItem(KEYMAPS_STORAGE_KEY)
  if (!text) return { ...defaultKeymaps }

  let parsed: unknown
  try {
    parsed = JSON.parse(text)
    if (!isRecord(parsed)) throw new Error('Saved keymaps are not a record')
  } catch (error) {
    console.warn('Failed to parse saved keymaps:', error)
    return { ...defaultKeymaps }
  }

  const record: Record<string, string> = {}
  for (const [name, value] of Object.entries(parsed as Record<string, unknown>)) {
    if (typeof value === 'string') record[name] = value
  }

  if (record.transferCopy === 'F5' && !record.refresh) {
    record.transferCopy = 'Alt+F5'
    record.refresh = 'F5'
  }
  if (!record.refresh) record.refresh = 'F5'

  let correctedOnce = false
  if (storage.getItem(KEYMAP_CTRL_SHIFT_P_MARKER) === null) {
    correctedOnce = true
    storage.setItem(KEYMAP_CTRL_SHIFT_P_MARKER, 'true')
    if (!record.openKeymap || record.openKeymap === 'Ctrl+,') record.openKeymap = 'Ctrl+Shift+P'
  }

  const keymaps = { ...defaultKeymaps, ...record } as Keymaps
  if (correctedOnce) storage.setItem(KEYMAPS_STORAGE_KEY, JSON.stringify(keymaps))
  return keymaps
}

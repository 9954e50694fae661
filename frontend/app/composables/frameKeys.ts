import {
  findKeymapAction,
  isEditableTarget,
  isFileManagerAction,
  matchesShortcut,
  type KeymapActionId,
} from '../keymaps'
import type { FrameView } from './frameView'

/** What the frame's key handler reads and does. */
export interface FrameKeyContext {
  view: () => FrameView
  keymaps: () => Readonly<Record<string, string>>
  /** The connection manager, the settings dialog or the vault's password dialog is shown. */
  dialogOpen: () => boolean
  /**
   * A shortcut is being recorded (the settings dialog's key-map tab): every
   * key press then belongs to the recorder, which listens after this handler.
   */
  recordingShortcut: () => boolean
  /** Opens the settings dialog on its key-map tab, or closes it; null while the frame has no settings dialog. */
  toggleSettings: (() => void) | null
  zoomInTerminal: () => void
  zoomOutTerminal: () => void
  resetTerminalZoom: () => void
  dispatch: (id: KeymapActionId) => void
}

function consume(event: KeyboardEvent) {
  event.preventDefault()
  event.stopPropagation()
}

const commandHeld = (event: KeyboardEvent) => event.ctrlKey || event.metaKey

function isKey(event: KeyboardEvent, keys: readonly string[], codes: readonly string[]): boolean {
  return keys.includes(event.key) || codes.includes(event.code)
}

const isP = (event: KeyboardEvent) => (event.key ?? '').toLowerCase() === 'p' || event.code === 'KeyP'

function isSettingsToggle(event: KeyboardEvent, keymaps: Readonly<Record<string, string>>): boolean {
  const shortcut = keymaps.openKeymap
  if (shortcut && matchesShortcut(event, shortcut)) return true
  if (!commandHeld(event) || event.altKey) return false
  if (event.shiftKey && isP(event)) return true
  return !event.shiftKey && (event.key === ',' || event.code === 'Comma')
}

/**
 * The frame's global key handler, for key-down events on the window in the
 * capture phase. It consumes only the view, tab and settings shortcuts and the
 * terminal zoom keys; in text fields only the settings toggle and Ctrl+Tab
 * (with or without Shift) get through, and file-manager actions are left to
 * the file browser's own handler. While a shortcut is being recorded it
 * leaves every key press to the recorder.
 */
export function handleFrameKeydown(event: KeyboardEvent, ctx: FrameKeyContext): void {
  if (ctx.recordingShortcut()) return
  const view = ctx.view()
  const keymaps = ctx.keymaps()

  // The web view would print the page.
  if (commandHeld(event) && !event.shiftKey && !event.altKey && isP(event) && view !== 'terminal') {
    event.preventDefault()
  }

  if (ctx.toggleSettings && isSettingsToggle(event, keymaps)) {
    consume(event)
    ctx.toggleSettings()
    return
  }

  if (ctx.dialogOpen()) return
  if (isEditableTarget(event.target) && !(event.key === 'Tab' && event.ctrlKey)) return

  if (view === 'terminal' && commandHeld(event) && !event.altKey) {
    let zoom: (() => void) | null = null
    if (isKey(event, ['+', '='], ['Equal', 'NumpadAdd'])) zoom = ctx.zoomInTerminal
    else if (isKey(event, ['-', '_'], ['Minus', 'NumpadSubtract'])) zoom = ctx.zoomOutTerminal
    else if (!event.shiftKey && isKey(event, ['0'], ['Digit0', 'Numpad0'])) zoom = ctx.resetTerminalZoom
    if (zoom) {
      consume(event)
      zoom()
      return
    }
  }

  if (view === 'sftp' && (event.key === 'F2' || (event.key === 'Tab' && !event.ctrlKey))) return

  const action = findKeymapAction(event, keymaps)
  if (!action || isFileManagerAction(action)) return
  if (action === 'openKeymap' && !ctx.toggleSettings) return
  consume(event)
  ctx.dispatch(action)
}

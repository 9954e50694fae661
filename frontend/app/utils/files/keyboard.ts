import { matchesShortcut, type ShortcutKeyEvent } from '~/keymaps'

/** What a key press on the browser asks for. */
export type BrowserKeyAction =
  | { kind: 'closeQuickLook' }
  | { kind: 'blockedByQuickLook' }
  | { kind: 'editPath' }
  | { kind: 'togglePane' }
  | { kind: 'refresh'; both: boolean }
  | { kind: 'transferCopy' }
  | { kind: 'transferMove' }
  | { kind: 'newFolder' }
  | { kind: 'navBack' }
  | { kind: 'navForward' }
  | { kind: 'navUp' }
  | { kind: 'rename' }
  | { kind: 'delete' }
  | { kind: 'toggleComparison' }
  | { kind: 'copy' }
  | { kind: 'cut' }
  | { kind: 'paste' }
  | { kind: 'duplicate' }
  | { kind: 'toggleFilter' }
  | { kind: 'selectAll' }
  | { kind: 'quickLook' }
  | { kind: 'escape' }
  | { kind: 'list' }

export interface BrowserKeyContext {
  keymaps: Readonly<Record<string, string>>
  quickLookShown: boolean
  /** The press counts as typing (text field, code editor, terminal). */
  typing: boolean
  dialogOpen: boolean
}

type KeyEvent = ShortcutKeyEvent & { key: string; code?: string }

function commandKey(event: KeyEvent, letter: string): boolean {
  return (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === letter
}

function plain(event: KeyEvent, ...keys: string[]): boolean {
  return !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey && keys.includes(event.key)
}

function altArrow(event: KeyEvent, direction: 'Left' | 'Right' | 'Up'): boolean {
  return event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey
    && (event.key === `Arrow${direction}` || event.key === direction)
}

/**
 * The user's shortcut for the action when one is set, else the fallback test.
 * A shortcut that is set but blank counts as not set.
 */
function byKeymap(event: KeyEvent, keymaps: Readonly<Record<string, string>>, id: string, fallback: () => boolean): boolean {
  const shortcut = keymaps[id]
  if (shortcut && shortcut.trim()) return matchesShortcut(event, shortcut)
  return fallback()
}

function isSpace(event: KeyEvent): boolean {
  return event.code === 'Space'
}

/** Picks the rule a key press falls under; the first rule that matches wins. */
export function resolveBrowserKey(event: KeyEvent, context: BrowserKeyContext): BrowserKeyAction | null {
  const { keymaps, typing, dialogOpen } = context
  if (context.quickLookShown) {
    if (event.key === 'Escape' || (isSpace(event) && !typing)) return { kind: 'closeQuickLook' }
    return { kind: 'blockedByQuickLook' }
  }
  const guarded = !typing && !dialogOpen

  if (!dialogOpen && byKeymap(event, keymaps, 'editPath', () => commandKey(event, 'l') && !event.shiftKey && !event.altKey)) {
    return { kind: 'editPath' }
  }
  if (guarded && byKeymap(event, keymaps, 'togglePane', () => plain(event, 'Tab'))) return { kind: 'togglePane' }
  if (!dialogOpen && (
    // F5 always refreshes, but Alt+F5 is the transfer-copy key.
    (event.key === 'F5' && !event.altKey)
    || (commandKey(event, 'r') && !event.altKey)
    || byKeymap(event, keymaps, 'refresh', () => false)
  )) {
    return { kind: 'refresh', both: event.ctrlKey || event.metaKey || event.shiftKey }
  }
  if (guarded && byKeymap(event, keymaps, 'transferCopy', () => false)) return { kind: 'transferCopy' }
  if (guarded && byKeymap(event, keymaps, 'transferMove', () => plain(event, 'F6'))) return { kind: 'transferMove' }
  if (guarded && byKeymap(event, keymaps, 'newFolder', () => plain(event, 'F7'))) return { kind: 'newFolder' }
  if (guarded && byKeymap(event, keymaps, 'navBack', () => altArrow(event, 'Left'))) return { kind: 'navBack' }
  if (guarded && byKeymap(event, keymaps, 'navForward', () => altArrow(event, 'Right'))) return { kind: 'navForward' }
  if (guarded && byKeymap(event, keymaps, 'navUp', () => plain(event, 'Backspace') || altArrow(event, 'Up'))) {
    return { kind: 'navUp' }
  }
  if (guarded && plain(event, 'F2')) return { kind: 'rename' }
  if (guarded && (
    plain(event, 'Delete', 'Del')
    || byKeymap(event, keymaps, 'deleteFiles', () => plain(event, 'F8'))
  )) {
    return { kind: 'delete' }
  }
  if (commandKey(event, 'c') && event.shiftKey) return { kind: 'toggleComparison' }
  if (guarded && commandKey(event, 'c')) return { kind: 'copy' }
  if (guarded && commandKey(event, 'x')) return { kind: 'cut' }
  if (guarded && commandKey(event, 'v')) return { kind: 'paste' }
  if (guarded && commandKey(event, 'd')) return { kind: 'duplicate' }
  if (commandKey(event, 'f') && !event.shiftKey) return { kind: 'toggleFilter' }
  if (!typing && commandKey(event, 'a')) return { kind: 'selectAll' }
  if (!typing && isSpace(event)) return { kind: 'quickLook' }
  if (event.key === 'Escape') return { kind: 'escape' }
  return { kind: 'list' }
}

/** Whether a key press lands in a text field, a code editor or a terminal. */
export function isTypingTarget(target: EventTarget | null | undefined): boolean {
  if (!target || !(target instanceof Element)) return false
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true
  if (target instanceof HTMLElement && target.isContentEditable) return true
  return target.closest('.cm-editor, .monaco-editor, .xterm, .terminal') !== null
}

/** The Escape order: the first step that applies is taken. */
export type EscapeStep =
  | 'closeQuickLook'
  | 'closeDeleteConfirm'
  | 'closeDialogs'
  | 'clearLocalQuery'
  | 'clearRemoteQuery'
  | 'hideLocalFilter'
  | 'hideRemoteFilter'
  | 'showIdentical'
  | 'stopComparing'
  | 'clearSelection'

export interface EscapeState {
  quickLookShown: boolean
  deleteConfirmShown: boolean
  dialogOpen: boolean
  localFilterShown: boolean
  localQuery: string
  remoteFilterShown: boolean
  remoteQuery: string
  isComparing: boolean
  hideIdentical: boolean
}

export function escapeStep(state: EscapeState): EscapeStep {
  if (state.quickLookShown) return 'closeQuickLook'
  if (state.deleteConfirmShown) return 'closeDeleteConfirm'
  if (state.dialogOpen) return 'closeDialogs'
  if (state.localFilterShown && state.localQuery) return 'clearLocalQuery'
  if (state.remoteFilterShown && state.remoteQuery) return 'clearRemoteQuery'
  if (state.localFilterShown) return 'hideLocalFilter'
  if (state.remoteFilterShown) return 'hideRemoteFilter'
  if (state.isComparing && state.hideIdentical) return 'showIdentical'
  if (state.isComparing) return 'stopComparing'
  return 'clearSelection'
}

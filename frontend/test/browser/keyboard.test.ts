import { describe, expect, it } from 'vitest'
import { defaultKeymaps } from '../../app/keymaps'
import { escapeStep, resolveBrowserKey, type EscapeState } from '../../app/utils/files/keyboard'

type Press = { key: string; code?: string; ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean }
const event = (p: Press) => ({
  key: p.key, code: p.code ?? '', ctrlKey: !!p.ctrl, shiftKey: !!p.shift, altKey: !!p.alt, metaKey: !!p.meta,
})
const base = { keymaps: defaultKeymaps, quickLookShown: false, typing: false, dialogOpen: false }
const kind = (p: Press, context: Partial<typeof base> = {}) => resolveBrowserKey(event(p), { ...base, ...context })?.kind

describe('browser keys with the default key map', () => {
  it.each([
    [{ key: 'l', ctrl: true }, 'editPath'], [{ key: 'Tab' }, 'togglePane'], [{ key: 'F5' }, 'refresh'],
    [{ key: 'F5', alt: true }, 'transferCopy'], [{ key: 'F6' }, 'transferMove'], [{ key: 'F7' }, 'newFolder'],
    [{ key: 'ArrowLeft', alt: true }, 'navBack'], [{ key: 'ArrowRight', alt: true }, 'navForward'],
    [{ key: 'Backspace' }, 'navUp'], [{ key: 'F2' }, 'rename'], [{ key: 'Delete' }, 'delete'], [{ key: 'F8' }, 'delete'],
    [{ key: 'C', ctrl: true, shift: true }, 'toggleComparison'], [{ key: 'c', meta: true }, 'copy'],
    [{ key: 'x', ctrl: true }, 'cut'], [{ key: 'v', ctrl: true }, 'paste'], [{ key: 'd', ctrl: true }, 'duplicate'],
    [{ key: 'f', ctrl: true }, 'toggleFilter'], [{ key: 'a', ctrl: true }, 'selectAll'],
    [{ key: ' ', code: 'Space' }, 'quickLook'], [{ key: 'Escape' }, 'escape'], [{ key: 'ArrowDown' }, 'list'], [{ key: 'q' }, 'list'],
  ] as const)('%o is %s', (press, action) => {
    expect(kind(press)).toBe(action)
  })

  it('refreshes both panes with Ctrl, Cmd or Shift', () => {
    expect(resolveBrowserKey(event({ key: 'F5', shift: true }), base)).toEqual({ kind: 'refresh', both: true })
    expect(resolveBrowserKey(event({ key: 'r', meta: true }), base)).toEqual({ kind: 'refresh', both: true })
    expect(resolveBrowserKey(event({ key: 'F5' }), base)).toEqual({ kind: 'refresh', both: false })
  })
})

describe('guards', () => {
  it.each([
    // press, typing, dialog, expected
    [{ key: 'l', ctrl: true }, true, false, 'editPath'], [{ key: 'l', ctrl: true }, false, true, 'list'],
    [{ key: 'F5' }, true, false, 'refresh'], [{ key: 'Tab' }, true, false, 'list'], [{ key: 'F7' }, false, true, 'list'],
    [{ key: 'c', ctrl: true }, true, false, 'list'], [{ key: 'C', ctrl: true, shift: true }, true, true, 'toggleComparison'],
    [{ key: 'f', ctrl: true }, true, true, 'toggleFilter'], [{ key: 'a', ctrl: true }, false, true, 'selectAll'],
    [{ key: 'a', ctrl: true }, true, false, 'list'], [{ key: ' ', code: 'Space' }, true, false, 'list'],
    [{ key: 'Delete' }, true, false, 'list'],
  ] as const)('%o typing=%s dialog=%s is %s', (press, typing, dialogOpen, action) => {
    expect(kind(press, { typing, dialogOpen })).toBe(action)
  })

  it('lets only Escape and Space through while quick look shows', () => {
    expect(kind({ key: 'Escape' }, { quickLookShown: true })).toBe('closeQuickLook')
    expect(kind({ key: ' ', code: 'Space' }, { quickLookShown: true })).toBe('closeQuickLook')
    expect(kind({ key: ' ', code: 'Space' }, { quickLookShown: true, typing: true })).toBe('blockedByQuickLook')
    expect(kind({ key: 'F5' }, { quickLookShown: true })).toBe('blockedByQuickLook')
  })
})

describe('user key maps', () => {
  const keymaps = { ...defaultKeymaps, refresh: 'F9', newFolder: 'Ctrl+N', deleteFiles: 'Ctrl+K', transferCopy: 'Alt+F5', navUp: '' }

  it.each([
    [{ key: 'F9' }, 'refresh'], [{ key: 'F5' }, 'refresh'], [{ key: 'r', ctrl: true }, 'refresh'],
    [{ key: 'n', ctrl: true }, 'newFolder'], [{ key: 'F7' }, 'list'], [{ key: 'k', ctrl: true }, 'delete'],
    [{ key: 'F8' }, 'list'], [{ key: 'Delete' }, 'delete'], [{ key: 'F5', alt: true }, 'transferCopy'],
    [{ key: 'Backspace' }, 'navUp'], [{ key: 'ArrowUp', alt: true }, 'navUp'],
  ] as const)('%o is %s', (press, action) => {
    expect(kind(press, { keymaps })).toBe(action)
  })

  it('has no fallback key for transfer copy', () => {
    expect(kind({ key: 'F5', alt: true }, { keymaps: { ...defaultKeymaps, transferCopy: '' } })).toBe('list')
  })
})

describe('Escape order', () => {
  const none: EscapeState = {
    quickLookShown: false, deleteConfirmShown: false, dialogOpen: false, localFilterShown: false, localQuery: '',
    remoteFilterShown: false, remoteQuery: '', isComparing: false, hideIdentical: false,
  }
  it.each([
    [{ quickLookShown: true, deleteConfirmShown: true }, 'closeQuickLook'],
    [{ deleteConfirmShown: true, dialogOpen: true }, 'closeDeleteConfirm'],
    [{ dialogOpen: true, localFilterShown: true, localQuery: 'x' }, 'closeDialogs'],
    [{ localFilterShown: true, localQuery: 'x', remoteFilterShown: true, remoteQuery: 'y' }, 'clearLocalQuery'],
    [{ localFilterShown: true, remoteFilterShown: true, remoteQuery: 'y' }, 'clearRemoteQuery'],
    [{ localFilterShown: true, remoteFilterShown: true }, 'hideLocalFilter'],
    [{ remoteFilterShown: true, isComparing: true }, 'hideRemoteFilter'],
    [{ isComparing: true, hideIdentical: true }, 'showIdentical'],
    [{ isComparing: true }, 'stopComparing'],
    [{}, 'clearSelection'],
  ] as const)('%o gives %s', (state, step) => {
    expect(escapeStep({ ...none, ...state })).toBe(step)
  })
})

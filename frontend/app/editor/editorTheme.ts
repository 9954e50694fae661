import { HighlightStyle, syntaxHighlighting } from '@codemirror/language'
import { EditorView } from '@codemirror/view'
import { tags as t } from '@lezer/highlight'
import type { Extension } from '@codemirror/state'
import type { ThemeDefinition } from '../themes/types'

export interface EditorAppearance {
  theme: ThemeDefinition
  isLight: boolean
  fontSize: number
  fontFamily: string
}

export const DEFAULT_EDITOR_FONT_FAMILY = '"JetBrains Mono", ui-monospace, monospace'

/** The first colour that is set, in the order given. */
function pick(...colours: (string | undefined)[]): string {
  return colours.find((colour) => !!colour) ?? 'inherit'
}

/** The editor's look and its syntax colours, from the current theme and font settings. */
export function editorTheme({ theme, isLight, fontSize, fontFamily }: EditorAppearance): Extension {
  const ui = theme.ui
  const term = theme.terminal
  const dark = !isLight
  const caret = pick(term.cursor, ui.accent)
  const selection = pick(term.selectionBackground, isLight ? 'rgba(99, 102, 241, 0.2)' : 'rgba(99, 102, 241, 0.3)')
  const focusedSelection = pick(term.selectionBackground, isLight ? 'rgba(99, 102, 241, 0.28)' : 'rgba(99, 102, 241, 0.38)')

  const view = EditorView.theme({
    '&': {
      height: '100%',
      fontSize: `${fontSize || 13}px`,
      backgroundColor: ui.bgPane,
      color: pick(term.foreground, ui.textMain),
    },
    '.cm-scroller': { fontFamily: fontFamily || DEFAULT_EDITOR_FONT_FAMILY, lineHeight: '1.55' },
    '.cm-content': { caretColor: caret },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: caret, borderLeftWidth: '2px' },
    '.cm-gutters': { backgroundColor: ui.bgPane, color: ui.textMuted, borderRight: `1px solid ${ui.border}` },
    '.cm-activeLineGutter': { color: ui.accent, fontWeight: '700', backgroundColor: 'transparent' },
    '.cm-activeLine': { backgroundColor: pick(ui.bgHover, isLight ? 'rgba(0, 0, 0, 0.04)' : 'rgba(255, 255, 255, 0.04)') },
    '.cm-selectionBackground, .cm-content ::selection': { backgroundColor: `${selection} !important` },
    '&.cm-focused .cm-selectionBackground': { backgroundColor: `${focusedSelection} !important` },
    '.cm-searchMatch': { backgroundColor: 'rgba(245, 158, 11, 0.3)', outline: '1px solid rgba(245, 158, 11, 0.5)' },
    '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'rgba(245, 158, 11, 0.5)' },
    '.cm-vim-panel': { height: '28px', backgroundColor: ui.bgHeader, fontSize: '12px', padding: '0 8px', display: 'flex', alignItems: 'center' },
    '.cm-fat-cursor': { background: `${caret} !important`, opacity: '0.75' },
    '&:not(.cm-focused) .cm-fat-cursor': { background: 'none !important', outline: `1px solid ${caret}` },
  }, { dark })

  const highlight = HighlightStyle.define([
    { tag: [t.keyword, t.modifier], color: pick(term.magenta, ui.accent), fontWeight: '600' },
    { tag: [t.name, t.deleted, t.character, t.macroName], color: pick(term.foreground, ui.textMain) },
    { tag: [t.propertyName], color: pick(term.cyan, term.brightCyan, ui.accentSecondary) },
    { tag: [t.function(t.variableName), t.function(t.propertyName), t.labelName], color: pick(term.blue, term.brightBlue, ui.accentSecondary) },
    { tag: [t.color, t.constant(t.name), t.standard(t.name)], color: pick(term.yellow, term.brightYellow) },
    { tag: [t.definition(t.name), t.separator], color: pick(term.cyan, ui.accent) },
    { tag: [t.typeName, t.className, t.number, t.changed, t.annotation, t.self, t.namespace], color: pick(term.yellow, term.brightYellow) },
    { tag: [t.operator, t.operatorKeyword, t.url, t.escape, t.regexp, t.link, t.special(t.string)], color: pick(term.cyan, ui.accentSecondary) },
    { tag: [t.meta, t.comment], color: pick(term.brightBlack, ui.textMuted), fontStyle: 'italic' },
    { tag: t.strong, fontWeight: 'bold' },
    { tag: t.emphasis, fontStyle: 'italic' },
    { tag: t.strikethrough, textDecoration: 'line-through' },
    { tag: t.link, color: ui.accent, textDecoration: 'underline' },
    { tag: t.heading, color: pick(term.red, ui.accent), fontWeight: 'bold' },
    { tag: [t.atom, t.bool, t.special(t.variableName)], color: pick(term.brightMagenta, term.magenta) },
    { tag: [t.processingInstruction, t.string, t.inserted], color: pick(term.green, term.brightGreen) },
    { tag: t.invalid, color: pick(term.red, '#ff5555') },
  ])

  return [view, syntaxHighlighting(highlight)]
}

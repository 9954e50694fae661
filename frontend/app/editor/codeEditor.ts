// The CodeMirror side of the file editor. This module (with CodeMirror, the vim
// mode and the language list) is loaded the first time an editor opens, and
// each language's grammar only when a file of that language is shown.
import { indentLess, indentMore, indentSelection, insertTab, redo, redoDepth, selectAll, undo, undoDepth } from '@codemirror/commands'
import { openSearchPanel } from '@codemirror/search'
import { Compartment, EditorSelection, EditorState, Prec, type Extension } from '@codemirror/state'
import { EditorView, keymap } from '@codemirror/view'
import { getCM, vim, Vim } from '@replit/codemirror-vim'
import { basicSetup } from 'codemirror'
import { editorTheme, type EditorAppearance } from './editorTheme'
import { languageFor, PLAIN_TEXT } from './languages'

export type VimModeLabel = 'NORMAL' | 'INSERT' | 'VISUAL' | 'REPLACE' | 'OFF'

export interface EditorHooks {
  /** The document changed: its whole text. */
  onChange(text: string, lines: number, chars: number): void
  /** The main cursor moved: line and column, both from 1. */
  onCursor(line: number, column: number): void
  onSave(): void
  onCloseRequest(): void
  onVimMode(label: VimModeLabel): void
}

export interface ExCommands {
  save(): Promise<boolean>
  saveAndClose(): Promise<void>
  closeRequest(): void
  forceClose(): void
}

interface VimState {
  insertMode?: boolean
  visualMode?: boolean
}

/**
 * Registers the editor's ex commands (:w, :write, :wq, :x, :q, :quit, :q!).
 * The vim mode keeps one table for all editors, so the latest editor's
 * handlers are the ones that run.
 */
export function registerExCommands(commands: ExCommands): void {
  try {
    Vim.defineEx('write', 'w', () => { void commands.save() })
    Vim.defineEx('wq', 'wq', () => { void commands.saveAndClose() })
    Vim.defineEx('xit', 'x', () => { void commands.saveAndClose() })
    Vim.defineEx('quit', 'q', (_cm: unknown, params: { argString?: string; input?: string }) => {
      if ((params.input ?? '').trim().endsWith('!')) commands.forceClose()
      else commands.closeRequest()
    })
  } catch (error) {
    console.error('Failed to register Vim Ex commands:', error)
  }
}

export class CodeEditor {
  readonly view: EditorView
  private readonly vimSlot = new Compartment()
  private readonly themeSlot = new Compartment()
  private readonly languageSlot = new Compartment()
  private vimEnabled: boolean
  private languageRequest = 0
  private unsubscribeVim: (() => void) | null = null

  constructor(parent: HTMLElement, content: string, options: { vim: boolean; appearance: EditorAppearance }, private readonly hooks: EditorHooks) {
    this.vimEnabled = options.vim
    const extensions: Extension[] = [
      this.vimSlot.of(this.vimExtension()),
      basicSetup,
      this.themeSlot.of(editorTheme(options.appearance)),
      this.languageSlot.of([]),
      Prec.highest(keymap.of([
        { key: 'Escape', run: () => this.escapeToNormal() },
        { key: 'Ctrl-[', run: () => this.escapeToNormal() },
      ])),
      Prec.high(keymap.of([
        { key: 'Tab', run: (view) => this.passTabToVim() ? false : (view.state.selection.main.empty ? insertTab(view) : indentMore(view)) },
        { key: 'Shift-Tab', run: (view) => this.passTabToVim() ? false : indentLess(view) },
        { key: 'Mod-s', run: () => { this.hooks.onSave(); return true } },
        { key: 'Mod-w', run: () => { this.hooks.onCloseRequest(); return true } },
      ])),
      EditorView.updateListener.of((update) => {
        if (update.docChanged) {
          const doc = update.state.doc
          this.hooks.onChange(doc.toString(), doc.lines, doc.length)
        }
        if (update.docChanged || update.selectionSet) this.reportCursor(update.state)
      }),
    ]
    this.view = new EditorView({ parent, state: EditorState.create({ doc: content, extensions }) })
    this.subscribeVim()
    this.hooks.onVimMode(this.vimEnabled ? 'NORMAL' : 'OFF')
  }

  get vimOn(): boolean {
    return this.vimEnabled
  }

  private vimExtension(): Extension {
    return this.vimEnabled ? vim({ status: true }) : []
  }

  private vimState(): VimState | null {
    const cm = getCM(this.view) as unknown as { state?: { vim?: VimState } } | null
    return cm?.state?.vim ?? null
  }

  private passTabToVim(): boolean {
    return this.vimEnabled && !this.vimState()?.insertMode
  }

  private subscribeVim() {
    this.unsubscribeVim?.()
    this.unsubscribeVim = null
    if (!this.vimEnabled) return
    const cm = getCM(this.view)
    if (!cm) return
    const onMode = (event: { mode?: string }) => {
      this.hooks.onVimMode((event.mode ?? 'normal').toUpperCase() as VimModeLabel)
    }
    cm.on('vim-mode-change', onMode)
    this.unsubscribeVim = () => cm.off('vim-mode-change', onMode)
  }

  private reportCursor(state: EditorState) {
    const head = state.selection.main.head
    const line = state.doc.lineAt(head)
    this.hooks.onCursor(line.number, head - line.from + 1)
  }

  /** Escape and Ctrl-[ in vim mode: back to vim's normal mode, key consumed. */
  escapeToNormal(): boolean {
    if (!this.vimEnabled) return false
    const cm = getCM(this.view)
    if (cm) Vim.handleKey(cm, '<Esc>', 'user')
    this.view.focus()
    const state = this.vimState()
    this.hooks.onVimMode(state?.insertMode ? 'INSERT' : state?.visualMode ? 'VISUAL' : 'NORMAL')
    return true
  }

  setVim(on: boolean) {
    this.vimEnabled = on
    this.view.dispatch({ effects: this.vimSlot.reconfigure(this.vimExtension()) })
    this.subscribeVim()
    this.hooks.onVimMode(on ? 'NORMAL' : 'OFF')
    this.view.focus()
  }

  setAppearance(appearance: EditorAppearance) {
    this.view.dispatch({ effects: this.themeSlot.reconfigure(editorTheme(appearance)) })
  }

  /** Chooses the language by file name; answers its name. The grammar arrives later. */
  setLanguage(fileName: string): string {
    const request = ++this.languageRequest
    const language = languageFor(fileName)
    if (!language) {
      this.view.dispatch({ effects: this.languageSlot.reconfigure([]) })
      return PLAIN_TEXT
    }
    language.load()
      .then((support) => {
        if (request === this.languageRequest) this.view.dispatch({ effects: this.languageSlot.reconfigure(support) })
      })
      .catch((error) => console.error('Failed to load language grammar:', error))
    return language.name
  }

  setContent(content: string) {
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: content } })
  }

  text(): string {
    return this.view.state.doc.toString()
  }

  counts(): { lines: number; chars: number } {
    const doc = this.view.state.doc
    return { lines: doc.lines, chars: doc.length }
  }

  focus() {
    this.view.focus()
  }

  requestMeasure() {
    this.view.requestMeasure()
  }

  // ---- the context menu ----------------------------------------------------------

  /** Moves the cursor under the pointer unless it falls inside the selection; answers the menu's flags. */
  prepareContextMenu(x: number, y: number): { hasSelection: boolean; canUndo: boolean; canRedo: boolean } {
    const position = this.view.posAtCoords({ x, y })
    const selection = this.view.state.selection.main
    if (position !== null && (selection.empty || position < selection.from || position > selection.to)) {
      this.view.dispatch({ selection: EditorSelection.cursor(position) })
    }
    const state = this.view.state
    return { hasSelection: !state.selection.main.empty, canUndo: undoDepth(state) > 0, canRedo: redoDepth(state) > 0 }
  }

  selectedText(): string {
    const { from, to } = this.view.state.selection.main
    return this.view.state.sliceDoc(from, to)
  }

  deleteSelection() {
    const { from, to } = this.view.state.selection.main
    this.view.dispatch({ changes: { from, to }, selection: EditorSelection.cursor(from) })
  }

  replaceSelection(text: string) {
    const { from, to } = this.view.state.selection.main
    this.view.dispatch({ changes: { from, to, insert: text }, selection: EditorSelection.cursor(from + text.length) })
  }

  undo() { undo(this.view) }
  redo() { redo(this.view) }
  selectAll() { selectAll(this.view) }
  openSearch() { openSearchPanel(this.view) }
  indentSelection() { indentSelection(this.view) }

  destroy() {
    this.unsubscribeVim?.()
    this.view.destroy()
  }
}

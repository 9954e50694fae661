import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { EditorView } from '@codemirror/view'
import FileEditorModal from '../app/components/editor/FileEditorModal.vue'
import { contextMenuPlacement, REPLACEMENT_SAVE_CONFIRMATION } from '../app/editor/messages'
import { installFakeBridge, removeFakeBridge } from './fake-bridge'
import { mountedParts } from './mount-part'

const parts = mountedParts()

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  // The page's confirmation; each test that meets one says how it is answered.
  window.confirm = () => { throw new Error('unexpected confirmation') }
})

afterEach(() => {
  parts.unmountAll()
  removeFakeBridge()
  localStorage.clear()
})

/** A server of one text file: reads answer its content, writes replace it (or fail with `writeError`). */
function fileServer(initial: string, writeError: string | null = null) {
  const file = { content: initial, writes: [] as string[] }
  const bridge = installFakeBridge((cmd, args) => {
    if (cmd === 'sftp_read_file_text' || cmd === 'sftp_read_local_file_text') return { ok: file.content }
    if (cmd === 'sftp_write_file_text' || cmd === 'sftp_write_local_file_text') {
      if (writeError) return { error: writeError }
      file.writes.push(args.content)
      file.content = args.content
      return { ok: null }
    }
    return { ok: null }
  })
  return { file, bridge }
}

async function until(condition: () => boolean, what: string) {
  for (let i = 0; i < 200 && !condition(); i++) await new Promise((resolve) => setTimeout(resolve, 10))
  if (!condition()) throw new Error(`never: ${what}`)
}

async function openEditor(props: Record<string, unknown> = {}) {
  localStorage.setItem('brinvale_editor_vim_mode', 'false')
  const part = parts.mount(FileEditorModal, {
    show: true, sessionId: 's1', target: 'remote', filePath: '/srv/app.conf', fileName: 'app.conf', ...props,
  }, ['close', 'saved'])
  await until(() => part.query('.cm-content') !== null, 'the editor view is built')
  const view = () => EditorView.findFromDOM(part.query('.cm-editor')!)!
  const typeAtEnd = async (text: string) => {
    const v = view()
    v.dispatch({ changes: { from: v.state.doc.length, insert: text } })
    await part.settle()
  }
  return { part, view, typeAtEnd }
}

describe('the file editor', () => {
  it('loads the remote file, tracks changes and saves them to the same path', async () => {
    const { file, bridge } = fileServer('listen 80\n')
    const { part, view, typeAtEnd } = await openEditor()
    expect(view().state.doc.toString()).toBe('listen 80\n')
    expect(bridge.calls.find((c) => c.cmd === 'sftp_read_file_text')?.args).toEqual({ sessionId: 's1', path: '/srv/app.conf' })
    expect(part.query<HTMLButtonElement>('.save-button')!.disabled).toBe(true)

    await typeAtEnd('listen 443\n')
    expect(part.query('.unsaved-badge')).not.toBeNull()
    await part.click(part.query('.save-button'))
    await until(() => part.emitted('saved').length === 1, 'saved')
    expect(file.writes).toEqual(['listen 80\nlisten 443\n'])
    expect(part.query('.unsaved-badge')).toBeNull()
    expect(part.query('.success-text')!.textContent).toBe('Saved successfully')
  })

  it('clears the unsaved flag when the text is edited back to what was loaded', async () => {
    fileServer('abc')
    const { part, view, typeAtEnd } = await openEditor()
    await typeAtEnd('d')
    expect(part.query('.unsaved-badge')).not.toBeNull()
    view().dispatch({ changes: { from: 3, to: 4 } })
    await part.settle()
    expect(part.query('.unsaved-badge')).toBeNull()
  })

  it('shows a failed save in the banner and keeps the edits', async () => {
    fileServer('x', 'Permission denied')
    const { part, typeAtEnd } = await openEditor()
    await typeAtEnd('y')
    await part.click(part.query('.save-button'))
    await until(() => part.query('.error-banner') !== null, 'the error banner')
    expect(part.query('.error-banner')!.textContent).toBe('Save failed: Permission denied')
    expect(part.query('.unsaved-badge')).not.toBeNull()
    expect(part.emitted('saved')).toEqual([])
  })

  it('writes a text with replacement characters only after a confirmation that names the loss', async () => {
    const { file } = fileServer('ok \uFFFD\uFFFD bytes')
    const { part, typeAtEnd } = await openEditor()
    expect(part.query('.encoding-warning')).not.toBeNull()
    await typeAtEnd('!')

    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await part.click(part.query('.save-button'))
    expect(confirm).toHaveBeenCalledWith(REPLACEMENT_SAVE_CONFIRMATION)
    expect(REPLACEMENT_SAVE_CONFIRMATION).toMatch(/replacement characters.*original bytes.*lost/s)
    expect(file.writes).toEqual([])
    expect(part.query('.unsaved-badge')).not.toBeNull()

    confirm.mockReturnValue(true)
    await part.click(part.query('.save-button'))
    await until(() => file.writes.length === 1, 'the write')
    expect(file.writes).toEqual(['ok \uFFFD\uFFFD bytes!'])
  })

  it('asks nothing before saving a clean text', async () => {
    const { file } = fileServer('clean')
    const confirm = vi.spyOn(window, 'confirm')
    const { part, typeAtEnd } = await openEditor({ target: 'local', sessionId: null, filePath: '/tmp/a.txt', fileName: 'a.txt' })
    await typeAtEnd('!')
    await part.click(part.query('.save-button'))
    await until(() => file.writes.length === 1, 'the write')
    expect(confirm).not.toHaveBeenCalled()
  })

  it('asks before closing with unsaved changes and stays open on no', async () => {
    fileServer('a')
    const { part, typeAtEnd } = await openEditor()
    await part.click(part.query('.close-button'))
    expect(part.emitted('close')).toHaveLength(1)
    await typeAtEnd('b')
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await part.click(part.query('.close-button'))
    expect(confirm).toHaveBeenCalledOnce()
    expect(part.emitted('close')).toHaveLength(1)
  })

  it('fails a remote file without a session before asking the server', async () => {
    const { bridge } = fileServer('a')
    localStorage.setItem('brinvale_editor_vim_mode', 'false')
    const part = parts.mount(FileEditorModal, { show: true, sessionId: null, target: 'remote', filePath: '/a', fileName: 'a' }, ['close', 'saved'])
      await until(() => part.query('.error-banner') !== null, 'the error banner')
    expect(part.query('.error-banner')!.textContent).toBe('No active SSH session')
    expect(bridge.calls.some((c) => c.cmd === 'sftp_read_file_text')).toBe(false)
  })
})

describe('the editor context menu', () => {
  it.each<[number, number, { left: number; top: number }]>([
    [100, 100, { left: 100, top: 100 }],
    [0, 0, { left: 12, top: 12 }],
    [1400, 880, { left: 1440 - 220 - 12, top: 900 - 330 - 12 }],
  ])('opened at %i,%i sits at %j in a 1440x900 window', (x, y, place) => {
    expect(contextMenuPlacement(x, y, 1440, 900)).toEqual(place)
  })
})

describe('the editor in vim mode', () => {
  async function openVim(content: string, writeError: string | null = null) {
    const server = fileServer(content, writeError)
    const part = parts.mount(FileEditorModal, {
      show: true, sessionId: 's1', target: 'remote', filePath: '/srv/a.txt', fileName: 'a.txt',
    }, ['close', 'saved'])
    await until(() => part.query('.cm-content') !== null, 'the editor view is built')
    const view = EditorView.findFromDOM(part.query('.cm-editor')!)!
    const { getCM, Vim } = await import('@replit/codemirror-vim')
    const ex = async (command: string) => {
      Vim.handleEx(getCM(view)! as never, command)
      await part.settle()
      await part.settle()
    }
    const edit = async (text: string) => {
      view.dispatch({ changes: { from: view.state.doc.length, insert: text } })
      await part.settle()
    }
    const escape = async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }))
      await part.settle()
    }
    return { ...server, part, view, ex, edit, escape }
  }

  it(':w saves, :wq saves and closes, :q! closes without asking', async () => {
    const { file, part, ex, edit } = await openVim('a')
    expect(part.query('.vim-mode')!.textContent).toBe('-- NORMAL --')
    await edit('b')
    await ex('w')
    await until(() => file.writes.length === 1, 'the :w write')
    expect(part.emitted('close')).toEqual([])
    await edit('c')
    await ex('wq')
    await until(() => part.emitted('close').length === 1, ':wq closing')
    expect(file.writes).toEqual(['ab', 'abc'])

    await edit('d')
    await ex('q!')
    expect(part.emitted('close')).toHaveLength(2)
  })

  it(':wq after a failed save keeps the editor open with the message; :q asks first', async () => {
    const { part, ex, edit } = await openVim('a', 'Permission denied')
    await edit('b')
    await ex('wq')
    await until(() => part.query('.error-banner') !== null, 'the error banner')
    expect(part.query('.error-banner')!.textContent).toBe('Save failed: Permission denied')
    expect(part.emitted('close')).toEqual([])
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false)
    await ex('q')
    expect(confirm).toHaveBeenCalledOnce()
    expect(part.emitted('close')).toEqual([])
  })

  it('Escape only leaves insert mode; with vim mode off it asks to close a changed file', async () => {
    const { part, view, edit, escape } = await openVim('a')
    const { getCM, Vim } = await import('@replit/codemirror-vim')
    Vim.handleKey(getCM(view)! as never, 'i', 'user')
    await part.settle()
    expect(part.query('.vim-mode')!.textContent).toBe('-- INSERT --')
    await edit('b')
    await escape()
    expect(part.query('.vim-mode')!.textContent).toBe('-- NORMAL --')
    expect(part.emitted('close')).toEqual([])

    await part.click(part.query('.vim-toggle'))
    expect(part.query('.vim-mode')).toBeNull()
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true)
    await escape()
    expect(confirm).toHaveBeenCalledOnce()
    expect(part.emitted('close')).toHaveLength(1)
  })
})

describe('the file editor\'s External Editor', () => {
  it('hands a remote file to the external-edit store with the chosen editor and closes', async () => {
    localStorage.setItem('brinvale_external_editor', 'code')
    const { bridge } = fileServer('listen 80\n')
    const { part } = await openEditor()
    const button = () => part.queryAll('button').find((b) => b.textContent?.trim() === 'External Editor')!
    expect(button().title).toBe('Open in external editor with live auto-upload sync')
    await part.click(button())
    await until(() => part.emitted('close').length === 1, 'the editor closes')
    const starts = bridge.calls.filter((call) => call.cmd === 'sftp_start_external_edit')
    expect(starts.map((call) => call.args)).toEqual([{ sessionId: 's1', remotePath: '/srv/app.conf', preferredEditor: 'code' }])
  })
})

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import QuickLookModal from '../app/components/editor/QuickLookModal.vue'
import type { ShellReply } from '../app/shell/types'
import { installFakeBridge, removeFakeBridge } from './fake-bridge'
import { mountedParts } from './mount-part'

const parts = mountedParts()
const file = (name: string) => ({ name, path: `/srv/${name}`, size: 10, is_dir: false })

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  let next = 0
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:test/${++next}`)
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
})

afterEach(() => {
  parts.unmountAll()
  removeFakeBridge()
})

function open(props: Record<string, unknown>) {
  const part = parts.mount(QuickLookModal, { show: true, target: 'remote', sessionId: 's1', ...props }, ['update:show', 'open-editor', 'prev', 'next'])
  return part
}

describe('quick look', () => {
  it('never shows an earlier file after stepping on quickly', async () => {
    const replies: Record<string, (reply: ShellReply) => void> = {}
    installFakeBridge((cmd, args) => new Promise<ShellReply>((resolve) => { replies[args.path] = resolve }))
    const part = open({ file: file('a.txt') })
    await part.settle()
    await part.set('file', file('b.txt'))
    replies['/srv/b.txt']!({ ok: 'content of b' })
    await part.settle()
    replies['/srv/a.txt']!({ ok: 'content of a' })
    await part.settle()
    expect(part.query('.code-body')!.textContent).toContain('content of b')
    expect(part.host.textContent).not.toContain('content of a')
  })

  it('shows an SVG only as an image of its blob, never its markup', async () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"><script>alert(2)</script><rect width="9" height="9"/></svg>'
    installFakeBridge(() => ({ ok: svg }))
    const created: Blob[] = []
    vi.mocked(URL.createObjectURL).mockImplementation((blob) => { created.push(blob as Blob); return 'blob:test/svg' })
    const part = open({ file: file('logo.svg') })
    await part.settle()
    expect(part.query<HTMLImageElement>('img.quick-look-image')!.getAttribute('src')).toBe('blob:test/svg')
    expect(created.map((blob) => blob.type)).toEqual(['image/svg+xml'])
    expect(part.query('svg rect, object, embed, iframe, script')).toBeNull()
  })

  it('hands a picture to the image element as a blob of its media type', async () => {
    installFakeBridge(() => ({ bytes: "AQID" }))
    const created: Blob[] = []
    vi.mocked(URL.createObjectURL).mockImplementation((blob) => { created.push(blob as Blob); return 'blob:test/pic' })
    const part = open({ file: file('pic.avif') })
    await part.settle()
    expect(created.map((blob) => [blob.type, blob.size])).toEqual([['application/octet-stream', 3]])
    expect(part.query('img.quick-look-image')).not.toBeNull()
  })

  it('shows the back end\'s message when a file cannot be read, and needs a session for a remote file', async () => {
    installFakeBridge(() => ({ error: 'File exceeds 10 MB text editor limit' }))
    const failed = open({ file: file('big.log') })
    await failed.settle()
    expect(failed.query('.quick-look-error')!.textContent).toContain('Failed to load preview')
    expect(failed.query('.quick-look-error')!.textContent).toContain('File exceeds 10 MB text editor limit')

    const sessionless = open({ file: file('x.txt'), sessionId: null })
    await sessionless.settle()
    expect(sessionless.query('.quick-look-error')!.textContent).toContain('No active SFTP session')
  })

  it('steps, opens the editor and closes by its keys', async () => {
    installFakeBridge(() => ({ ok: 'x' }))
    const part = open({ file: file('x.txt'), target: 'local', currentIndex: 2, totalCount: 7 })
    await part.settle()
    expect(part.query('.position')!.textContent).toBe('3 of 7')
    for (const key of ['ArrowLeft', 'ArrowDown', 'Enter', 'Escape']) {
      window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }))
    }
    expect(part.events.map((e) => e.name)).toEqual(['prev', 'next', 'open-editor', 'update:show', 'update:show'])
    expect(part.emitted('open-editor')[0]).toEqual(['local', file('x.txt')])
  })
})

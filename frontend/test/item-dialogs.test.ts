import { afterEach, describe, expect, it, vi } from 'vitest'
import SftpCompressModal from '../app/components/browser/dialogs/SftpCompressModal.vue'
import SftpExtractModal from '../app/components/browser/dialogs/SftpExtractModal.vue'
import SftpNewFileModal from '../app/components/browser/dialogs/SftpNewFileModal.vue'
import SftpNewFolderModal from '../app/components/browser/dialogs/SftpNewFolderModal.vue'
import SftpNewSymlinkModal from '../app/components/browser/dialogs/SftpNewSymlinkModal.vue'
import SftpRenameModal from '../app/components/browser/dialogs/SftpRenameModal.vue'
import { findNameConflict, proposedArchiveName, renameSelection, stripArchiveSuffix, withArchiveFormat } from '../app/utils/files/itemDialogs'
import { mountedParts } from './mount-part'

const entry = (name: string, is_dir = false, size = 0) => ({ name, path: `/d/${name}`, is_dir, is_symlink: false, size, modified: 0 })
const listing = [entry('..', true), entry('docs', true), entry('notes.txt', false, 1536)]

const parts = mountedParts()
const mount = parts.mount

afterEach(() => {
  parts.unmountAll()
  vi.useRealTimers()
})

describe('what a rename selects', () => {
  it.each<[string, boolean, string]>([
    ['report.final.pdf', false, 'report.final'],
    ['archive.tar.gz', false, 'archive.tar'],
    ['.bashrc', false, '.bashrc'],
    ['.config.json', false, '.config'],
    ['Makefile', false, 'Makefile'],
    ['archive.old', true, 'archive.old'],
  ])('%s (folder %s) selects %s', (name, isDir, selected) => {
    const [start, end] = renameSelection(name, isDir)
    expect(name.slice(start, end)).toBe(selected)
  })
})

describe('name conflicts', () => {
  it.each<[string, 'local' | 'remote', string | null]>([
    ['Docs', 'local', 'docs'],
    ['Docs', 'remote', null],
    ['docs', 'remote', 'docs'],
    ['  notes.txt ', 'remote', 'notes.txt'],
    ['..', 'local', null],
    ['   ', 'local', null],
    ['new', 'local', null],
  ])('%j on the %s side collides with %j', (input, target, name) => {
    expect(findNameConflict(input, listing, target)?.name ?? null).toBe(name)
  })

  it('finds nothing without a listing', () => {
    expect(findNameConflict('docs', null, 'local')).toBeNull()
  })
})

describe('archive names', () => {
  it.each([
    ['site.tar.bz2', 'site'],
    ['site.TAR.GZ', 'site'],
    ['site.tgz', 'site'],
    ['site.tar', 'site'],
    ['site.7z', 'site'],
    ['site.gz', 'site.gz'],
    ['site.zip.zip', 'site.zip'],
    ['plain', 'plain'],
  ])('%s without its suffix is %s', (name, stripped) => {
    expect(stripArchiveSuffix(name)).toBe(stripped)
  })

  it('proposes the item name or a dated name, and swaps only the suffix on a format change', () => {
    expect(proposedArchiveName(['www'])).toBe('www.tar.gz')
    expect(proposedArchiveName(['a', 'b'], new Date('2026-03-04T23:30:00Z'))).toBe('archive-2026-03-04.tar.gz')
    expect(withArchiveFormat(' www.tar.gz ', '.zip')).toBe('www.zip')
    expect(withArchiveFormat('www.zip', '.tar.gz')).toBe('www.tar.gz')
  })
})

describe('the rename dialog', () => {
  it('emits the trimmed name and does nothing for a blank one', async () => {
    const part = mount(SftpRenameModal, { show: true, target: 'remote', initialName: 'a.txt', isDir: false }, ['close', 'submit'])
    await part.settle()
    expect(part.query<HTMLInputElement>('input')!.value).toBe('a.txt')
    expect(part.query('h3')!.textContent).toContain('Rename Item (Remote)')
    await part.type('input', '   ')
    await part.key('input', 'Enter')
    expect(part.emitted('submit')).toEqual([])
    expect(part.query('input')).not.toBeNull()
    await part.type('input', ' dir/b.txt ')
    await part.key('input', 'Enter')
    expect(part.emitted('submit')).toEqual([['dir/b.txt']])
  })

  it('closes on Escape and on the backdrop, not on a click in the card', async () => {
    const part = mount(SftpRenameModal, { show: true, target: 'local', initialName: 'a', isDir: false }, ['close', 'submit'])
    await part.settle()
    await part.click(part.query('.sftp-dialog-card'))
    expect(part.emitted('close')).toHaveLength(0)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }))
    await part.click(part.query('.sftp-dialog-backdrop'))
    expect(part.emitted('close')).toHaveLength(2)
  })
})

describe('the new-folder dialog', () => {
  it('blocks a name that a local entry holds in another letter case, and allows it on the remote side', async () => {
    const local = mount(SftpNewFolderModal, { show: true, target: 'local', existingItems: listing }, ['close', 'submit'])
    await local.settle()
    await local.type('input', 'Docs')
    expect(local.query('.conflict-note')!.textContent).toContain('A directory named "Docs" already exists.')
    expect(local.query<HTMLButtonElement>('.submit-button')!.disabled).toBe(true)
    await local.key('input', 'Enter')
    expect(local.emitted('submit')).toEqual([])

    const remote = mount(SftpNewFolderModal, { show: true, target: 'remote', existingItems: listing }, ['close', 'submit'])
    await remote.settle()
    await remote.type('input', 'Docs')
    expect(remote.query('.conflict-note')).toBeNull()
    await remote.key('input', 'Enter')
    expect(remote.emitted('submit')).toEqual([['Docs']])
  })
})

describe('focus when a dialog opens', () => {
  const pastSecondTry = () => new Promise((resolve) => setTimeout(resolve, 80))

  it('keeps what the user typed before the second focus try', async () => {
    const part = mount(SftpNewFolderModal, { show: true, target: 'remote', existingItems: listing }, ['close', 'submit'])
    await part.settle()
    const input = part.query<HTMLInputElement>('input')!
    expect(document.activeElement).toBe(input)
    await part.type('input', 'made')
    await pastSecondTry()
    expect(input.value).toBe('made')
    expect([input.selectionStart, input.selectionEnd]).toEqual([4, 4])
  })

  it('takes the focus back when the opening took it away', async () => {
    const part = mount(SftpNewFolderModal, { show: true, target: 'remote', existingItems: listing }, ['close', 'submit'])
    await part.settle()
    const elsewhere = document.createElement('button')
    document.body.appendChild(elsewhere)
    elsewhere.focus()
    await pastSecondTry()
    expect(document.activeElement).toBe(part.query('input'))
    elsewhere.remove()
  })
})

describe('the new-file dialog', () => {
  it('asks before overwriting a file, and Escape in the question returns to the form with the name kept', async () => {
    const part = mount(SftpNewFileModal, { show: true, target: 'remote', existingItems: listing }, ['close', 'submit'])
    await part.settle()
    await part.type('input', 'notes.txt')
    expect(part.query('.conflict-note')!.textContent).toContain('A file named "notes.txt" already exists (1.5 KB).')
    expect(part.query('.submit-button')!.textContent?.trim()).toBe('Overwrite...')
    await part.key('input', 'Enter')
    expect(part.query('.confirm-text')!.textContent).toContain('already exists on the remote server.')
    expect(part.emitted('submit')).toEqual([])

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }))
    await part.settle()
    expect(part.query<HTMLInputElement>('input')!.value).toBe('notes.txt')
    expect(part.emitted('close')).toEqual([])

    await part.key('input', 'Enter')
    await part.click(part.byText('Overwrite File'))
    expect(part.emitted('submit')).toEqual([['notes.txt', true]])
  })

  it('never submits a name that a folder holds, and submits a free name without overwrite', async () => {
    const part = mount(SftpNewFileModal, { show: true, target: 'local', existingItems: listing }, ['close', 'submit'])
    await part.settle()
    await part.type('input', 'DOCS')
    expect(part.query('.conflict-note')!.textContent).toContain('Folders cannot be overwritten with a file.')
    await part.key('input', 'Enter')
    await part.click(part.query('.submit-button'))
    expect(part.query('.confirm-text')).toBeNull()
    await part.type('input', 'new.ts')
    await part.key('input', 'Enter')
    expect(part.emitted('submit')).toEqual([['new.ts', false]])
  })

  it('starts empty in the form view each time it opens', async () => {
    const part = mount(SftpNewFileModal, { show: true, target: 'remote', existingItems: listing }, ['close', 'submit'])
    await part.settle()
    await part.type('input', 'notes.txt')
    await part.key('input', 'Enter')
    await part.set('show', false)
    await part.set('show', true)
    expect(part.query<HTMLInputElement>('input')!.value).toBe('')
    expect(part.query('.confirm-text')).toBeNull()
  })
})

describe('the symbolic-link dialog', () => {
  it('proposes a link to the selected item, and is disabled without one', async () => {
    const selected = mount(SftpNewSymlinkModal, { show: true, target: 'remote', currentPath: '', selectedItem: entry('app', true) }, ['close', 'submit'])
    await selected.settle()
    expect(selected.query<HTMLInputElement>('.link-name')!.value).toBe('app.link')
    expect(selected.query<HTMLInputElement>('.link-target')!.value).toBe('app')
    expect(selected.host.textContent).toContain('Symlink Name (created in /)')
    await selected.key('.link-target', 'Enter')
    expect(selected.emitted('submit')).toEqual([[{ target: 'app', linkName: 'app.link' }]])

    const empty = mount(SftpNewSymlinkModal, { show: true, target: 'local', currentPath: '/srv', selectedItem: null }, ['close', 'submit'])
    await empty.settle()
    expect(empty.query<HTMLButtonElement>('.submit-button')!.disabled).toBe(true)
  })
})

describe('the archive dialogs', () => {
  it('compresses two items under a dated name, swapping the suffix with the format', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date('2026-07-01T12:00:00Z'))
    const part = mount(SftpCompressModal, { show: true, target: 'remote', selectedItems: [entry('a'), entry('b')], currentPath: '/srv', isCompressing: false }, ['close', 'submit'])
    await part.settle()
    const input = () => part.query<HTMLInputElement>('input')!
    expect(input().value).toBe('archive-2026-07-01.tar.gz')
    expect(part.host.textContent).toContain('Archiving 2 items in /srv')
    await part.click(part.query('[data-format=".zip"]'))
    expect(input().value).toBe('archive-2026-07-01.zip')
    await part.click(part.query('[data-format=".tar.gz"]'))
    expect(input().value).toBe('archive-2026-07-01.tar.gz')
    await part.type('input', 'bundle')
    await part.key('input', 'Enter')
    expect(part.emitted('submit')).toEqual([['bundle', '.tar.gz']])
    await part.type('input', '  ')
    await part.key('input', 'Enter')
    expect(part.emitted('submit')).toHaveLength(1)
  })

  it('does not submit while compressing', async () => {
    const part = mount(SftpCompressModal, { show: true, target: 'local', selectedItems: [entry('a')], currentPath: '/', isCompressing: true }, ['close', 'submit'])
    await part.settle()
    expect(part.query<HTMLInputElement>('input')!.value).toBe('a.tar.gz')
    await part.key('input', 'Enter')
    expect(part.emitted('submit')).toEqual([])
    expect(part.query('.submit-button')!.textContent).toContain('Compressing...')
  })

  it('extracts into the archive name without its suffix', async () => {
    const part = mount(SftpExtractModal, { show: true, target: 'remote', archiveFile: entry('site.tar.bz2'), isExtracting: false }, ['close', 'submit'])
    await part.settle()
    expect(part.query<HTMLInputElement>('input')!.value).toBe('site')
    await part.set('archiveFile', entry('dump.gz'))
    expect(part.query<HTMLInputElement>('input')!.value).toBe('dump.gz')
    await part.key('input', 'Enter')
    expect(part.emitted('submit')).toEqual([['dump.gz']])
  })
})

import { describe, expect, it } from 'vitest'
import { isArchiveName, menuHeader, menuItems, type MenuContext } from '../../app/utils/files/contextMenu'
import type { BrowserEntry } from '../../app/types/files'

const file = (name: string, extra: Partial<BrowserEntry> = {}): BrowserEntry =>
  ({ name, path: `/srv/${name}`, is_dir: false, is_symlink: false, ...extra })
const base: MenuContext = {
  pane: 'remote', sessionId: 's1', leftSessionId: null, isLeftPaneRemote: false, selectedLocalFiles: [], selectedRemoteFiles: [],
  localBookmarks: [], remoteBookmarks: ['/srv'], currentLocalPath: '/home/ann', currentRemotePath: '/srv', isComparing: false,
  clipboardCount: 0, canPaste: false, canTransfer: false,
}
const labels = (context: Partial<MenuContext>) => menuItems({ ...base, ...context }).map((item) => item.label)

describe('context menu', () => {
  it('offers no single-entry rows for two remote entries and counts the deletion', () => {
    const list = labels({ selectedRemoteFiles: [file('a'), file('b')] })
    for (const label of ['Rename', 'Copy Path', 'Quick Look', 'Permissions (chmod)...']) expect(list).not.toContain(label)
    expect(list).toContain('Delete (2)')
    expect(list).not.toContain('Download (2 items)')
    expect(labels({ selectedRemoteFiles: [file('a'), file('b')], canTransfer: true })).toContain('Download (2 items)')
  })

  it.each([['backup.TAR.GZ', true], ['notes.tar.gzip', false], ['x.7z', true], ['a.tgz', true], ['zip', false]])(
    '%s is an archive: %s', (name, archive) => {
      expect(isArchiveName(name)).toBe(archive)
      expect(labels({ selectedRemoteFiles: [file(name)] }).includes('Extract Archive Here')).toBe(archive)
    })

  it('shows the remote menu on the left pane in left-remote mode with the compare entry disabled', () => {
    const context = { pane: 'local' as const, isLeftPaneRemote: true, leftSessionId: 's2' }
    const withSelection = menuItems({ ...base, ...context, selectedLocalFiles: [file('a')], canTransfer: true })
    expect(withSelection[0]).toMatchObject({ label: 'Transfer to Remote Server', event: 'batchUpload' })
    const empty = menuItems({ ...base, ...context })
    expect(empty.find((item) => item.id === 'compare')).toMatchObject({ disabled: true, tooltip: 'Directory comparison compares Local vs Remote' })
    expect(menuHeader({ ...base, ...context }).icon).toBe('server')
  })

  it('offers paste only with a clipboard that can be pasted here', () => {
    expect(labels({}).some((l) => l.startsWith('Paste'))).toBe(false)
    expect(labels({ clipboardCount: 3, canPaste: false }).some((l) => l.startsWith('Paste'))).toBe(false)
    expect(labels({ clipboardCount: 3, canPaste: true })).toContain('Paste (3 items)')
    expect(labels({ clipboardCount: 1, canPaste: true, selectedRemoteFiles: [file('d', { is_dir: true })] })).toContain('Paste into Folder (1 item)')
  })

  it('titles the menu by selection or folder', () => {
    const local = { ...base, pane: 'local' as const }
    expect(menuHeader({ ...local, currentLocalPath: 'C:/' }).title).toBe('C:/')
    expect(menuHeader({ ...local, currentLocalPath: 'C:\\Users\\ann' })).toEqual({ icon: 'laptop', title: 'ann', subtitle: 'Local Folder' })
    expect(menuHeader({ ...local, currentLocalPath: '' }).title).toBe('Root')
    expect(menuHeader({ ...base, selectedRemoteFiles: [file('l', { is_symlink: true })] })).toMatchObject({ title: 'l', subtitle: 'Symlink' })
    expect(menuHeader({ ...base, selectedRemoteFiles: [file('a'), file('b')] })).toMatchObject({ title: '2 items selected', subtitle: 'Selection' })
  })

  it('leaves out entries that are not available and the separators they leave behind', () => {
    const items = menuItems({ ...base, unavailable: new Set(['openInTerminal', 'searchRemote', 'newFile', 'newFolder', 'symlink']) })
    expect(items.map((i) => i.id)).toEqual(['compare', 'bookmark', 'selectAll', 'refresh'])
    expect(items.map((i) => !!i.separatorBefore)).toEqual([false, false, true, false])
  })

  it('keeps rename, copy path and delete without a session', () => {
    expect(labels({ sessionId: null, selectedRemoteFiles: [file('a')] })).toEqual(['Rename', 'Copy Path', 'Delete'])
    expect(labels({ sessionId: null })).toEqual([])
  })
})

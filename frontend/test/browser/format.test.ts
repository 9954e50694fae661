import { describe, expect, it } from 'vitest'
import { formatSize, highlightParts, octalForm, ownerText, permissionString, sortEntries, typeLabel } from '../../app/utils/files/format'
import type { BrowserEntry } from '../../app/types/files'

const file = (name: string, extra: Partial<BrowserEntry> = {}): BrowserEntry =>
  ({ name, path: `/x/${name}`, is_dir: false, is_symlink: false, size: 0, modified: 0, ...extra })
const dir = (name: string, extra: Partial<BrowserEntry> = {}) => file(name, { is_dir: true, ...extra })

describe('cell formats', () => {
  it.each([
    [0, '0 B'], [undefined, '0 B'], [1, '1 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '1.5 KB'],
    [1048576 * 2.25, '2.3 MB'], [1024 ** 4 * 3, '3 TB'], [1024 ** 5, '1024 TB'],
  ])('size %s is %s', (size, text) => {
    expect(formatSize(size)).toBe(text)
  })

  it.each([
    [0o4755, false, false, '-rwsr-xr-x'], [0o1777, true, false, 'drwxrwxrwt'], [0, true, false, 'drwxr-xr-x'],
    [0, false, true, 'lrwxrwxrwx'], [0, false, false, '-rw-r--r--'], [0o2644, false, false, '-rw-r-Sr--'],
    [0o100600, false, false, '-rw-------'], [0o1776, true, false, 'drwxrwxrwT'],
  ])('mode %o (dir %s, link %s) is %s', (mode, isDir, isLink, text) => {
    expect(permissionString(mode, isDir, isLink)).toBe(text)
  })

  it('gives the octal form with the usual defaults', () => {
    expect(octalForm(0, true)).toBe('0755')
    expect(octalForm(0, false)).toBe('0644')
    expect(octalForm(0o100640, false)).toBe('0640')
  })

  it('joins owner and group', () => {
    expect(ownerText('ann', 'staff')).toBe('ann / staff')
    expect(ownerText(null, 'staff')).toBe('staff')
    expect(ownerText(undefined, undefined)).toBe('-')
  })

  it.each([
    ['Makefile', 'Makefile'], ['archive.TAR.GZ', 'TAR.GZ Archive'], ['notes', 'File'], ['x.abc', 'ABC File'],
    ['.bashrc', 'BASHRC File'], ['README.md', 'Readme'], ['LICENCE', 'License'], ['a.JPEG', 'JPEG Image'],
    ['b.tar.bz2', 'TAR.BZ2 Archive'], ['main.cpp', 'C++ Source'],
  ])('type of %s is %s', (name, label) => {
    expect(typeLabel(file(name))).toBe(label)
  })

  it('labels folders and links before their names', () => {
    expect(typeLabel(dir('x.zip'))).toBe('Folder')
    expect(typeLabel(file('y.zip', { is_symlink: true }))).toBe('Symlink')
  })

  it('splits a name around the first match of the query', () => {
    expect(highlightParts('ReadMe.md', ' me ')).toEqual({ before: 'Read', match: 'Me', after: '.md' })
    expect(highlightParts('abc', 'z')).toEqual({ before: 'abc', match: '', after: '' })
  })
})

describe('sort order', () => {
  const names = (list: BrowserEntry[]) => list.map((entry) => entry.name)

  it('compares numbers in names as numbers and ignores case', () => {
    expect(names(sortEntries([file('file10'), file('File9'), file('file1')], 'name', 'asc'))).toEqual(['file1', 'File9', 'file10'])
  })

  it('keeps folders first in descending order and breaks ties by name ascending', () => {
    const list = [file('b', { size: 5 }), dir('zdir'), file('a', { size: 5 }), file('c', { size: 9 }), dir('adir')]
    expect(names(sortEntries(list, 'size', 'desc'))).toEqual(['adir', 'zdir', 'c', 'a', 'b'])
    expect(names(sortEntries(list, 'size', 'asc'))).toEqual(['adir', 'zdir', 'a', 'b', 'c'])
  })

  it('sorts by type, modified, permissions and owner, missing values as 0', () => {
    const list = [file('x.txt', { modified: 5, permissions: 0o644, owner: 'bob' }), file('y.md', { owner: 'Ann' })]
    expect(names(sortEntries(list, 'type', 'asc'))).toEqual(['y.md', 'x.txt'])
    expect(names(sortEntries(list, 'modified', 'asc'))).toEqual(['y.md', 'x.txt'])
    expect(names(sortEntries(list, 'permissions', 'desc'))).toEqual(['x.txt', 'y.md'])
    expect(names(sortEntries(list, 'owner', 'asc'))).toEqual(['y.md', 'x.txt'])
  })
})

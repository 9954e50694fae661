import { describe, expect, it } from 'vitest'
import {
  breadcrumbSegments, extractTarget, joinPath, localChildPath, localParent, remoteParent, renamedPath, wslLocation,
} from '../../app/utils/files/paths'

describe('parents', () => {
  it.each([
    ['/home/a', '/home'], ['home', '/'], ['/', null], ['', null], ['/a/', '/'], ['a\\b', 'a'],
  ])('remote %s has parent %s', (path, parent) => {
    expect(remoteParent(path)).toBe(parent)
  })

  it.each([
    ['C:/Users', 'C:/'], ['C:', null], ['C:\\Users\\ann', 'C:/Users'], ['//server/share', null],
    ['//server/share/docs', '//server/share'], ['/home/ann', '/home'], ['/home', '/'], ['/', null], ['', null], ['rel', null],
  ])('local %s has parent %s', (path, parent) => {
    expect(localParent(path)).toBe(parent)
  })
})

describe('joins and renames', () => {
  it('joins a folder and a name', () => {
    expect(joinPath('/', 'a.txt')).toBe('/a.txt')
    expect(joinPath('/srv', 'a.txt')).toBe('/srv/a.txt')
    // The back end's one rule: trailing slashes go, backslashes and blanks stay in names.
    for (const [folder, joined] of [['', '/n'], ['//', '/n'], ['/srv/', '/srv/n'], ['/srv//', '/srv/n'],
      ['a/', 'a/n'], ['/x \\', '/x \\/n']]) {
      expect(joinPath(folder, 'n')).toBe(joined)
    }
  })

  it.each([
    ['C:\\a.txt', 'b.txt', 'C:\\b.txt'], ['/a', 'b', '/b'], ['a', 'b', 'b'], ['/srv/x/a', 'b', '/srv/x/b'],
  ])('renaming %s to %s gives %s', (old, name, result) => {
    expect(renamedPath(old, name)).toBe(result)
  })

  it.each([
    ['/srv/a\\b.txt', 'a\\b.txt', 'c.txt', '/srv/c.txt'],
    ['C:\\dir\\a.txt', 'a.txt', 'b.txt', 'C:\\dir\\b.txt'],
    ['/srv/ba', 'a', 'c', '/srv/c'],
  ])('renaming %s (named %s) to %s gives %s', (old, oldName, name, result) => {
    expect(renamedPath(old, name, oldName)).toBe(result)
  })

  // A local destination (a download's, a new link's): backslashes read as "/", trailing ones go.
  it.each([
    ['/home/ann', '/home/ann/n'], ['/home/ann//', '/home/ann/n'], ['/', '/n'], ['', '/n'], ['\\', '/n'],
    ['C:\\dir\\', 'C:/dir/n'], ['\\\\srv\\share', '//srv/share/n'],
  ])('a local name in %j is %s', (folder, joined) => {
    expect(localChildPath(folder, 'n')).toBe(joined)
  })

  it('builds link and extraction paths', () => {
    expect(localChildPath('C:\\dir\\', 'l')).toBe('C:/dir/l')
    expect(extractTarget('/srv/', 'out', true)).toBe('/srv/out')
    expect(extractTarget('/home/a', 'out', false)).toBe('/home/a/out')
    expect(extractTarget('C:\\a', 'out', false)).toBe('C:\\a\\out')
  })
})

describe('path bar segments', () => {
  const view = (path: string, pane: 'local' | 'remote') =>
    breadcrumbSegments(path, pane).map((s) => [s.label, s.path, s.last, s.icon ?? ''])

  it('collapses slashes in a remote path', () => {
    expect(view('//srv//www/', 'remote')).toEqual([['/', '/', false, ''], ['srv', '/srv', false, ''], ['www', '/srv/www', true, '']])
  })

  it('shows a network share as one segment with the server icon', () => {
    expect(view('//server/share/docs', 'local')).toEqual([
      ['//server/share', '//server/share', false, 'server'], ['docs', '//server/share/docs', true, ''],
    ])
  })

  it('shows drives and bare drives', () => {
    expect(view('C:\\Users', 'local')).toEqual([['C:', 'C:/', false, ''], ['Users', 'C:/Users', true, '']])
    expect(view('C:', 'local')).toEqual([['C:/', 'C:/', true, '']])
  })

  it('shows WSL distributions and relative paths', () => {
    expect(view('//wsl.localhost/Ubuntu/home', 'local')).toEqual([
      ['Ubuntu', '//wsl.localhost/Ubuntu', false, 'Ubuntu'], ['home', '//wsl.localhost/Ubuntu/home', true, ''],
    ])
    expect(view('//wsl$', 'local')).toEqual([['WSL', '//wsl$', true, 'wsl']])
    expect(view('a/b', 'remote')).toEqual([['a', 'a', false, ''], ['b', 'a/b', true, '']])
    expect(view('', 'remote')).toEqual([['/', '/', true, '']])
    expect(wslLocation('\\\\wsl$\\Debian\\x')).toEqual({ isWsl: true, distro: 'Debian' })
  })
})

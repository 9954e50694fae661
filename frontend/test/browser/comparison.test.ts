import { describe, expect, it } from 'vitest'
import {
  compareBadge, compareListings, compareRowStyle, entriesToDownload, entriesToUpload, type CompareCriteria,
} from '../../app/utils/files/comparison'
import { formatSize } from '../../app/utils/files/format'
import type { BrowserEntry } from '../../app/types/files'

const f = (name: string, size: number, modified: number, is_dir = false): BrowserEntry =>
  ({ name, path: `/p/${name}`, is_dir, is_symlink: false, size, modified })

describe('comparing one name on both sides', () => {
  it.each([
    // local, remote, criteria, status
    [f('a', 10, 1000), f('a', 10, 1002), 'size_and_time', 'identical'],
    [f('a', 10, 1003), f('a', 10, 1000), 'size_and_time', 'local_newer'],
    [f('a', 10, 1000), f('a', 10, 1003), 'size_and_time', 'remote_newer'],
    [f('a', 10, 1), f('a', 10, 9999), 'size_only', 'identical'],
    [f('a', 10, 1000), f('a', 11, 1000), 'size_only', 'size_different'],
    [f('a', 0, 0, true), f('a', 5, 1), 'size_and_time', 'size_different'],
    [f('a', 7, 1, true), f('a', 9, 99, true), 'size_and_time', 'identical'],
    // A listing without times (FTP) is compared by size only.
    [f('a', 10, 5000), f('a', 10, 0), 'size_and_time', 'identical'],
    [f('a', 10, 0), f('a', 10, 5000), 'size_and_time', 'identical'],
    [f('a', 10, 0), f('a', 12, 0), 'size_and_time', 'size_different'],
  ] as const)('%o against %o by %s is %s', (local, remote, criteria, status) => {
    const result = compareListings([local], [remote], criteria as CompareCriteria)
    expect(result.localMap.get('a')?.status).toBe(status)
    expect(result.remoteMap.get('a')?.status).toBe(status)
  })
})

describe('comparing two folders', () => {
  const local = [f('Readme.md', 1, 1), f('same', 4, 100), f('big', 5, 100), f('.', 0, 0, true), f('dup', 1, 1), f('dup', 2, 1)]
  const remote = [f('README.md', 1, 1), f('same', 4, 101), f('big', 6, 100), f('..', 0, 0, true), f('dup', 2, 1)]
  const result = compareListings(local, remote, 'size_and_time')

  it('matches names exactly, ignores dot entries and keeps the last of equal names', () => {
    expect(result.localMap.get('Readme.md')).toEqual({ status: 'local_only' })
    expect(result.remoteMap.get('README.md')).toEqual({ status: 'remote_only' })
    expect(result.localMap.has('.')).toBe(false)
    expect(result.remoteMap.has('..')).toBe(false)
    expect(result.localMap.get('dup')?.status).toBe('identical')
    expect(result.remoteMap.get('big')).toEqual({ status: 'size_different', counterpartSize: 5, counterpartModified: 100 })
  })

  it('counts each name once', () => {
    expect(result.stats).toEqual({ identical: 2, localOnly: 1, remoteOnly: 1, sizeDifferent: 1, localNewer: 0, remoteNewer: 0, totalDiffs: 3 })
  })

  it('syncs the differing entries in listing order, folders included', () => {
    const withFolder = [...local, f('newdir', 0, 0, true)]
    const r = compareListings(withFolder, remote, 'size_and_time')
    expect(entriesToUpload(withFolder, r).map((e) => e.name)).toEqual(['Readme.md', 'big', 'newdir'])
    expect(entriesToDownload(remote, r).map((e) => e.name)).toEqual(['README.md', 'big'])
  })

  it('colours rows and dims identical ones only when something differs', () => {
    expect(compareRowStyle(result.localMap.get('Readme.md'), 'local', 3)).toEqual({ backgroundColor: 'rgba(16, 185, 129, 0.08)', borderLeft: '3px solid #10b981' })
    expect(compareRowStyle({ status: 'local_newer' }, 'remote', 3)).toEqual({ backgroundColor: 'rgba(100, 116, 139, 0.05)', borderLeft: '3px solid #64748b' })
    expect(compareRowStyle({ status: 'identical' }, 'local', 3)).toEqual({ opacity: '0.6' })
    expect(compareRowStyle({ status: 'identical' }, 'local', 0)).toBeNull()
    expect(compareRowStyle(undefined, 'local', 3)).toBeNull()
  })

  it('labels the badges per pane', () => {
    const badge = (info: Parameters<typeof compareBadge>[0], pane: 'local' | 'remote', size = 0) => compareBadge(info, pane, size, formatSize)
    expect(badge({ status: 'local_newer' }, 'remote')?.text).toBe(' ▼ Older ')
    expect(badge({ status: 'remote_only' }, 'local')).toBeNull()
    expect(badge({ status: 'identical' }, 'local')).toBeNull()
    expect(badge({ status: 'size_different', counterpartSize: 1536 }, 'remote', 1024)?.tooltip)
      .toBe('File size differs: Remote is 1 KB, Local is 1.5 KB')
    expect(badge({ status: 'size_different' }, 'local', 2048)?.tooltip).toBe('File size differs: Local is 2 KB, Remote is 0 B')
  })
})

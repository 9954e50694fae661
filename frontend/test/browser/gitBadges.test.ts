import { describe, expect, it } from 'vitest'
import { gitBadge } from '../../app/composables/browser/useGitBadges'
import type { BrowserEntry, GitRepoStatus } from '../../app/types/files'

const entry = (path: string, is_dir = false): BrowserEntry =>
  ({ name: path.split(/[\\/]/).pop()!, path, is_dir, is_symlink: false, size: 0, modified: 0 })
const repo = (files: Record<string, string>, root: string | null = '/work/repo'): GitRepoStatus =>
  ({ is_repo: true, root, branch: 'main', files })

describe('the git badge of a row', () => {
  it.each<[string, GitRepoStatus | null, BrowserEntry, string | null]>([
    ['by the full path', repo({ '/work/repo/src/a.ts': 'modified' }), entry('/work/repo/src/a.ts'), 'modified'],
    ['by the path relative to the root the status names', repo({ 'src/a.ts': 'staged' }), entry('/work/repo/src/a.ts'), 'staged'],
    ['by the path relative to a root given with backslashes', repo({ 'src/a.ts': 'staged' }, 'C:\\repo\\'), entry('C:\\repo\\src\\a.ts'), 'staged'],
    ['by the name', repo({ 'a.ts': 'untracked' }), entry('/elsewhere/a.ts'), 'untracked'],
    ['a folder holding a change', repo({ 'src/deep/a.ts': 'modified' }), entry('/work/repo/src', true), 'has-changes'],
    ['a folder deeper down holding a change', repo({ 'lib/deep/a.ts': 'modified' }), entry('/work/repo/lib/deep', true), 'has-changes'],
    ['none for a file without a change', repo({ 'src/b.ts': 'modified' }), entry('/work/repo/src/a.ts'), null],
    ['none outside a repository', { is_repo: false, root: null, branch: null, files: { 'a.ts': 'modified' } }, entry('/x/a.ts'), null],
    ['none without a status', null, entry('/x/a.ts'), null],
  ])('%s', (_case, status, row, badge) => {
    expect(gitBadge(status, row)).toBe(badge)
  })
})

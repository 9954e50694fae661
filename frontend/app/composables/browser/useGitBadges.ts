import type { SftpStore } from '~/stores/sftp'
import type { BrowserEntry, GitRepoStatus, PaneName } from '~/types/files'

/**
 * An entry's git status in a folder's status: looked up by its path (backslashes as
 * slashes), then by that path relative to the repository root, then by its name. A folder
 * with no status of its own gets "has-changes" when a changed file lies beneath it.
 */
export function gitBadge(status: GitRepoStatus | null, entry: BrowserEntry): string | null {
  const files = status?.is_repo ? status.files : null
  if (!files) return null
  const path = entry.path.replace(/\\/g, '/')
  if (files[path]) return files[path]!
  const root = (status?.root ?? '').replace(/\\/g, '/').replace(/\/+$/, '')
  if (root && path.startsWith(`${root}/`) && files[path.slice(root.length + 1)]) return files[path.slice(root.length + 1)]!
  if (files[entry.name]) return files[entry.name]!
  if (entry.is_dir && Object.keys(files).some((key) => key.includes(`/${entry.name}/`) || key.startsWith(`${entry.name}/`))) return 'has-changes'
  return null
}

/** The git badges of each pane's rows, from the store's status of the folder each side shows. */
export function useGitBadges(sftp: SftpStore) {
  return (pane: PaneName) => (entry: BrowserEntry) => gitBadge(pane === 'local' ? sftp.localGitStatus : sftp.remoteGitStatus, entry)
}

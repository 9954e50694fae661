/** One local directory entry. */
export interface LocalFileEntry {
  name: string
  path: string
  is_dir: boolean
  is_symlink: boolean
  symlink_target?: string | null
  size: number
  modified: number
}

/** One remote directory entry, as SFTP and FTP listings answer it. */
export interface SftpFileEntry extends LocalFileEntry {
  permissions: number
  owner?: string | null
  group?: string | null
}

/** What the dialogs and formatters read of either kind of entry. */
export type ListingEntry = SftpFileEntry | LocalFileEntry

/**
 * The git status of a folder as the back end answers it: the badges of the panes and the
 * branch beside the path bar. `files` holds each changed file under its path relative to
 * the root, under root/path, and under its bare name.
 */
export interface GitRepoStatus {
  is_repo: boolean
  root: string | null
  branch: string | null
  files: Record<string, string>
}

/** Where a followed link leads. */
export interface ResolvedLink {
  resolved_path: string
  is_dir: boolean
}

/** Where a file operation runs: the local disk, or the server of one session. */
export type FileSide = { kind: 'local' } | { kind: 'remote'; sessionId: string }

export const LOCAL_SIDE: FileSide = Object.freeze({ kind: 'local' })

/** A pane: the left one is "local", the right one "remote". */
export type PaneTarget = 'local' | 'remote'

/** One row of a pane: a remote `SftpFileEntry` or a local `LocalFileEntry`. */
export interface BrowserEntry {
  name: string
  path: string
  is_dir: boolean
  is_symlink: boolean
  symlink_target?: string | null
  size?: number | null
  modified?: number | null
  permissions?: number | null
  owner?: string | null
  group?: string | null
}

/** The two panes: the left one is "local" even when it shows a session. */
export type PaneName = 'local' | 'remote'

export type SortKey = 'name' | 'type' | 'size' | 'modified' | 'permissions' | 'owner'
export type SortOrder = 'asc' | 'desc'

export const SORT_KEYS: readonly SortKey[] = ['name', 'type', 'size', 'modified', 'permissions', 'owner']

/** Which entries a recursive permission change touches. */
export type PermissionTargetType = 'all' | 'files' | 'dirs'

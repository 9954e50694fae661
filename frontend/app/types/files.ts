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

/** The git status of a folder as the back end answers it; the browser reads it. */
export type GitRepoStatus = Record<string, unknown>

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

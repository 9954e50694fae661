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

export { errorMessage } from '~/sftp/types'

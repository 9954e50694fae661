/** One remote directory entry, as SFTP and FTP listings answer it. */
export interface SftpFileEntry {
  name: string
  path: string
  is_dir: boolean
  is_symlink: boolean
  symlink_target?: string | null
  size: number
  modified: number
  permissions: number
  owner?: string | null
  group?: string | null
}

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

/** What the dialogs and formatters read of either kind of entry. */
export type ListingEntry = SftpFileEntry | LocalFileEntry

/** The git status of a folder as the back end answers it; the browser reads it. */
export type GitRepoStatus = Record<string, unknown>

/** A pane: the left one is "local", the right one "remote". */
export type PaneTarget = 'local' | 'remote'

/** The text of an error as the interface shows it. */
export function errorMessage(error: unknown, fallback?: string): string {
  if (typeof error === 'string') return error
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message
  }
  return fallback ?? String(error)
}

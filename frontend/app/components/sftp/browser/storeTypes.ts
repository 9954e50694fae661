import type { Component } from 'vue'
import type { SessionTab } from '~/composables/frameParts'
import type { PaneBrowser, PaneOperations } from './paneOperations'
import type { BrowserEntry } from './types'

/** What the browser reads and calls of the `sftp` store. */
export interface SftpBrowserStore extends PaneBrowser {
  remoteFiles: BrowserEntry[]
  localFiles: BrowserEntry[]
  isLoadingRemote: boolean
  isLoadingLocal: boolean
  isBackgroundRefreshingRemote: boolean
  isBackgroundRefreshingLocal: boolean
  remoteError: string | null
  localError: string | null
  selectedLocalPath: string | null
  selectedRemotePath: string | null
  localGitStatus: GitStatusLike | null
  remoteGitStatus: GitStatusLike | null
  isSynchronizedBrowsing?: boolean
  toggleSynchronizedBrowsing?: () => void
  transferToast?: { message: string; isError: boolean; timestamp: number } | null
  initLocal(): Promise<unknown>
  switchSession(id: string | null, path?: string): Promise<unknown> | unknown
  clearSession(id: string): unknown
  checkSessionHealth(id: string): Promise<boolean>
}

export interface GitStatusLike {
  is_repo?: boolean
  branch?: string | null
  repo_root?: string | null
  files?: Record<string, string> | null
}

/** What the browser uses of the `ssh` store. */
export interface BrowserSessionStore {
  readonly sessions: readonly SessionTab[]
  reconnect(id: string): Promise<string>
  setActiveSession(id: string): void
}

/** The store with its pane operations, whether it carries them itself or they are added beside it. */
export type SftpStoreWithOperations = SftpBrowserStore & Partial<PaneOperations>

/**
 * The dialogs the browser opens that belong to other parts of the front end.
 * Each stays null until its part exists; the browser then leaves out the
 * menu entries and keys that would open it.
 */
export interface BrowserDialogs {
  SftpNewFolderModal: Component | null
  SftpNewFileModal: Component | null
  SftpRenameModal: Component | null
  SftpNewSymlinkModal: Component | null
  FileEditorModal: Component | null
  QuickLookModal: Component | null
  PermissionsModal: Component | null
  SftpChecksumModal: Component | null
  SftpCompressModal: Component | null
  SftpExtractModal: Component | null
}

export const browserDialogs: BrowserDialogs = {
  SftpNewFolderModal: null,
  SftpNewFileModal: null,
  SftpRenameModal: null,
  SftpNewSymlinkModal: null,
  FileEditorModal: null,
  QuickLookModal: null,
  PermissionsModal: null,
  SftpChecksumModal: null,
  SftpCompressModal: null,
  SftpExtractModal: null,
}

import type { Component } from 'vue'
import FileEditorModal from '~/components/editor/FileEditorModal.vue'
import PermissionsModal from './PermissionsModal.vue'
import QuickLookModal from '~/components/editor/QuickLookModal.vue'
import SftpChecksumModal from './SftpChecksumModal.vue'
import SftpCompressModal from './SftpCompressModal.vue'
import SftpExtractModal from './SftpExtractModal.vue'
import SftpNewFileModal from './SftpNewFileModal.vue'
import SftpNewFolderModal from './SftpNewFolderModal.vue'
import SftpNewSymlinkModal from './SftpNewSymlinkModal.vue'
import SftpRenameModal from './SftpRenameModal.vue'
import type { SessionTab } from '~/composables/frameParts'
import type { PaneBrowser, PaneOperations } from '~/stores/fileOps'
import type { BrowserEntry } from '~/types/files'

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
  reconnect(id: string, options?: { automatic?: boolean }): Promise<string>
  setActiveSession(id: string): void
}

/** The store with its pane operations, whether it carries them itself or they are added beside it. */
export type SftpStoreWithOperations = SftpBrowserStore & Partial<PaneOperations>

/**
 * The dialogs the browser opens. One set to null is left out, with the menu
 * entries and keys that would open it (tests use that to put stand-ins in).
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
  SftpNewFolderModal,
  SftpNewFileModal,
  SftpRenameModal,
  SftpNewSymlinkModal,
  FileEditorModal,
  QuickLookModal,
  PermissionsModal,
  SftpChecksumModal,
  SftpCompressModal,
  SftpExtractModal,
}

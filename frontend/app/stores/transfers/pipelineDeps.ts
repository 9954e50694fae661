import type { Ref } from 'vue'
import type { BrowserEntry } from '~/types/files'
import type { FolderTransferBanner } from '~/types/transfers'
import type { TransferConflicts } from './conflicts'
import type { TransferQueue } from './queue'
import type { LabelledSession } from './rows'

// What the transfer pipeline and its batches read of the stores around them.

/** The listing part of the sftp store that the pipeline reads and refreshes. */
export interface PipelineBrowser {
  currentSessionId: string | null
  remotePath: string
  localPath: string
  sessionRemotePaths: Record<string, string>
  initLocal(): Promise<void>
  fetchLocalDir(path?: string | null, options?: { force?: boolean; background?: boolean }): Promise<unknown>
  fetchRemoteDir(sessionId: string | null, path?: string | null, options?: { force?: boolean; background?: boolean }): Promise<unknown>
  invalidateRemoteCache(sessionId?: string, path?: string): void
  invalidateLocalCache(path?: string): void
  triggerBackgroundLocalRefresh(changedPath: string): void
  triggerBackgroundRemoteRefresh(sessionId: string, changedPath: string): void
}

export interface PipelineFolderProgress {
  activeFolderUpload: Ref<FolderTransferBanner | null>
  activeFolderDownload: Ref<FolderTransferBanner | null>
  triggerTransferToast(message: string, isError?: boolean): void
}

/** What the pipeline reads of the settings store. */
export interface PipelineSettings {
  ftpTransferMode: string
  enableTransferIgnoreFilter: boolean
  transferIgnorePatterns: readonly string[]
  isPatternIgnored(name: string): boolean
  getMatchedIgnorePattern(name: string): string | null
}

export interface PipelineDeps {
  queue: TransferQueue
  conflicts: TransferConflicts
  browser: PipelineBrowser
  folderProgress: PipelineFolderProgress
  settings: () => PipelineSettings
  sessions: () => readonly LabelledSession[]
}

/** An entry to transfer: a row of a pane or a file a crawl found. */
export type TransferEntry = Pick<BrowserEntry, 'name' | 'path' | 'is_dir'> & Partial<BrowserEntry>

import type { LocalFileEntry } from '~/types/files'
import type { FileConflictInfo, LocalCrawlResult, RemoteCrawlResult } from '~/types/transfers'
import { call } from './commands'

// Transfers and the deletions that run in the background under an id of their own.

/** Asks a running transfer or deletion to stop; it ends with a cancellation error. */
export async function cancelTransfer(transferId: string): Promise<void> {
  await call('sftp_cancel_transfer', { transferId })
}

/** Raises the cancel-all flag: every running transfer and crawl ends. */
export async function cancelAllTransfers(): Promise<void> {
  await call('sftp_cancel_all_transfers')
}

/** Lowers the cancel-all flag and forgets the cancelled ids, so that new transfers can run. */
export async function resetCancelTransfers(): Promise<void> {
  await call('sftp_reset_cancel_transfers')
}

export interface SingleTransferArgs {
  sessionId: string
  transferId: string
  remotePath: string
  localPath: string
  fileSize: number | null
  conflictAction: string
  ftpTransferMode: string | null
}

export async function download(args: SingleTransferArgs): Promise<void> {
  await call('sftp_download', args)
}

export async function upload(args: SingleTransferArgs): Promise<void> {
  await call('sftp_upload', args)
}

export async function transferRemoteToRemote(args: {
  srcSessionId: string; destSessionId: string; transferId: string; srcPath: string; destPath: string
  fileSize: number | null; conflictAction: string
}): Promise<void> {
  await call('sftp_transfer_remote_to_remote', args)
}

/** Whether a destination exists: on the server of the session, or on the local disk when it is null. */
export function checkConflict(sessionId: string | null, path: string, isRemote: boolean): Promise<FileConflictInfo> {
  return call('sftp_check_conflict', { sessionId: isRemote ? sessionId : null, path, isRemote })
}

export function crawlRemotePaths(
  sessionId: string, paths: string[], targetLocalDir: string, ignorePatterns: string[], crawlId: string,
): Promise<RemoteCrawlResult> {
  return call('sftp_crawl_remote_paths', { sessionId, paths, targetLocalDir, ignorePatterns, crawlId })
}

export function crawlLocalPaths(
  paths: string[], targetRemoteDir: string, ignorePatterns: string[], crawlId: string,
): Promise<LocalCrawlResult> {
  return call('sftp_crawl_local_paths', { paths, targetRemoteDir, ignorePatterns, crawlId })
}

export async function batchCreateLocalDirs(paths: string[]): Promise<void> {
  await call('sftp_batch_create_local_dirs', { paths })
}

export async function batchCreateRemoteDirs(sessionId: string, paths: string[]): Promise<void> {
  await call('sftp_batch_create_remote_dirs', { sessionId, paths })
}

/** Copies paths into a folder on the same server. */
export async function copyRemotePaths(sessionId: string, paths: string[], targetDir: string): Promise<void> {
  await call('sftp_copy_remote_paths', { sessionId, paths, targetDir })
}

/** The local entries of paths dropped from other programs. */
export function pathsMetadata(paths: string[]): Promise<LocalFileEntry[]> {
  return call('sftp_get_paths_metadata', { paths })
}

import type { FileSide, GitRepoStatus, LocalFileEntry, PermissionTargetType, ResolvedLink, SftpFileEntry } from '~/types/files'
import { call } from './commands'

// The file operations of both sides. Each takes the side it runs on and calls the local
// command or the remote one of that session; the arguments are those the commands read.

export function defaultLocalPath(): Promise<string> {
  return call('sftp_get_default_local_path')
}

/** The WSL distributions of this system; an empty list where there is no WSL. */
export function wslDistributions(): Promise<string[]> {
  return call('sftp_get_wsl_distros')
}

/** A local folder's canonical path and entries; null lists the start folder. */
export function listLocal(dirPath: string | null): Promise<[string, LocalFileEntry[]]> {
  return call('sftp_list_local', { dirPath })
}

/** A remote folder's canonical path and entries. */
export function listRemote(sessionId: string, path: string): Promise<[string, SftpFileEntry[]]> {
  return call('sftp_list_remote', { sessionId, path })
}

export function gitStatus(side: FileSide, path: string): Promise<GitRepoStatus> {
  return side.kind === 'remote'
    ? call('sftp_get_remote_git_status', { sessionId: side.sessionId, path })
    : call('sftp_get_git_status', { path })
}

/** Whether the session still answers. */
export function ping(sessionId: string): Promise<boolean> {
  return call('sftp_ping', { sessionId })
}

export async function createFolder(side: FileSide, path: string): Promise<void> {
  if (side.kind === 'remote') await call('sftp_create_remote_dir', { sessionId: side.sessionId, path })
  else await call('sftp_create_local_dir', { path })
}

export async function createFile(side: FileSide, path: string, overwrite: boolean): Promise<void> {
  if (side.kind === 'remote') await call('sftp_create_remote_file', { sessionId: side.sessionId, path, overwrite })
  else await call('sftp_create_local_file', { path, overwrite })
}

/**
 * Removes one entry. A remote folder (not a link to one) goes with the folder command,
 * which `deletionId` can cancel and `useFastRm` lets use the server's `rm -rf`.
 */
export async function remove(
  side: FileSide,
  entry: { path: string; is_dir: boolean; is_symlink: boolean },
  options: { deletionId?: string | null; useFastRm?: boolean } = {},
): Promise<void> {
  if (side.kind === 'local') {
    await call('sftp_remove_local', { path: entry.path })
    return
  }
  const deletionId = options.deletionId ?? null
  if (entry.is_dir && !entry.is_symlink) {
    await call('sftp_remove_remote_dir', { sessionId: side.sessionId, path: entry.path, deletionId, useFastRm: !!options.useFastRm })
  } else {
    await call('sftp_remove_remote_file', { sessionId: side.sessionId, path: entry.path, deletionId })
  }
}

export async function rename(side: FileSide, oldPath: string, newPath: string): Promise<void> {
  if (side.kind === 'remote') await call('sftp_rename_remote', { sessionId: side.sessionId, oldPath, newPath })
  else await call('sftp_rename_local', { oldPath, newPath })
}

/** Copies an entry beside itself under the next free name. */
export async function duplicate(side: FileSide, path: string): Promise<void> {
  if (side.kind === 'remote') await call('sftp_duplicate_remote_path', { sessionId: side.sessionId, path, newName: null })
  else await call('sftp_duplicate_local_path', { path, newName: null })
}

export async function createSymlink(side: FileSide, target: string, linkPath: string): Promise<void> {
  if (side.kind === 'remote') await call('sftp_create_remote_symlink', { sessionId: side.sessionId, target, linkPath })
  else await call('sftp_create_local_symlink', { target, linkPath })
}

/** Moves entries into a folder of the same side. */
export async function movePaths(side: FileSide, paths: string[], targetDir: string): Promise<void> {
  if (side.kind === 'remote') await call('sftp_move_remote_paths', { sessionId: side.sessionId, paths, targetDir })
  else await call('sftp_move_local_paths', { paths, targetDir })
}

/** Copies local entries into a local folder (remote copies are transfers). */
export async function copyLocalPaths(paths: string[], targetDir: string): Promise<void> {
  await call('sftp_copy_local_paths', { paths, targetDir })
}

/** Unpacks an archive into `targetDir`, or beside it when null; answers the back end's text. */
export function extractArchive(side: FileSide, archivePath: string, targetDir: string | null): Promise<string> {
  return side.kind === 'remote'
    ? call('sftp_extract_remote_archive', { sessionId: side.sessionId, archivePath, targetDir })
    : call('sftp_extract_local_archive', { archivePath, targetDir })
}

/** Packs entries of `parentDir` into an archive there; answers the back end's text. */
export function compressArchive(side: FileSide, parentDir: string, items: string[], archiveName: string): Promise<string> {
  return side.kind === 'remote'
    ? call('sftp_compress_remote_archive', { sessionId: side.sessionId, parentDir, items, archiveName })
    : call('sftp_compress_local_archive', { parentDir, items, archiveName })
}

/** The size of a folder with everything in it, in bytes. */
export function folderSize(side: FileSide, path: string): Promise<number> {
  return side.kind === 'remote'
    ? call('sftp_get_remote_dir_size', { sessionId: side.sessionId, path })
    : call('sftp_get_local_dir_size', { path })
}

/** The "md5" or "sha256" digest of a file in lower-case hex. */
export function checksum(side: FileSide, path: string, algorithm: string): Promise<string> {
  return side.kind === 'remote'
    ? call('sftp_calculate_remote_checksum', { sessionId: side.sessionId, path, algorithm })
    : call('sftp_calculate_local_checksum', { path, algorithm })
}

export function readText(side: FileSide, path: string): Promise<string> {
  return side.kind === 'remote'
    ? call('sftp_read_file_text', { sessionId: side.sessionId, path })
    : call('sftp_read_local_file_text', { path })
}

export function readBytes(side: FileSide, path: string): Promise<Uint8Array> {
  return side.kind === 'remote'
    ? call('sftp_read_file_binary', { sessionId: side.sessionId, path })
    : call('sftp_read_local_file_binary', { path })
}

export async function writeText(side: FileSide, path: string, content: string): Promise<void> {
  if (side.kind === 'remote') await call('sftp_write_file_text', { sessionId: side.sessionId, path, content })
  else await call('sftp_write_local_file_text', { path, content })
}

/** Where a link leads; a remote link's target as listed helps the server resolve it. */
export function resolveSymlink(side: FileSide, path: string, symlinkTarget: string | null): Promise<ResolvedLink> {
  return side.kind === 'remote'
    ? call('sftp_resolve_remote_symlink', { sessionId: side.sessionId, path, symlinkTarget })
    : call('sftp_resolve_local_symlink', { path })
}

export async function setPermissions(
  sessionId: string,
  path: string,
  change: { permissions: number; recursive: boolean; targetType: PermissionTargetType | null },
): Promise<void> {
  await call('sftp_set_permissions', { sessionId, path, ...change })
}

/** Opens a local file with the desktop's default application. */
export async function openInDefaultApp(path: string): Promise<void> {
  await call('sftp_open_in_default_app', { path })
}

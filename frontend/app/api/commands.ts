import { invoke, type Channel } from '~/shell'
import type { SystemFont, UpdateCheckResult } from '~/types/app'
import type { GitRepoStatus, LocalFileEntry, PermissionTargetType, ResolvedLink, SftpFileEntry } from '~/types/files'
import type { DirWatcherPairing, ExternalEditInfo, RemoteSearchQuery, RemoteSearchResultItem } from '~/types/liveSync'
import type { FtpConnectArgs, SessionInfo, SshConnectConfig } from '~/types/sessions'
import type { SavedConnectionProfile, SshConfigHost } from '~/types/connections'
import type { FileConflictInfo, LocalCrawlResult, RemoteCrawlResult } from '~/types/transfers'

type Session = { sessionId: string }
type Path = { path: string }
type RemotePath = Session & Path
type RemotePathArg = Session & { remotePath: string }

/**
 * Every back-end command the page calls: its arguments and the value its answer carries.
 * A command that answers nothing answers null. Raw-byte answers arrive as a Uint8Array.
 * The modules beside this one wrap these calls by domain; nothing else calls `invoke`.
 */
export interface Commands {
  // the local disk
  sftp_get_default_local_path: { args: Record<string, never>; answer: string }
  sftp_get_wsl_distros: { args: Record<string, never>; answer: string[] }
  sftp_list_local: { args: { dirPath: string | null }; answer: [string, LocalFileEntry[]] }
  sftp_get_git_status: { args: Path; answer: GitRepoStatus }
  sftp_create_local_dir: { args: Path; answer: null }
  sftp_create_local_file: { args: Path & { overwrite: boolean }; answer: null }
  sftp_remove_local: { args: Path; answer: null }
  sftp_rename_local: { args: { oldPath: string; newPath: string }; answer: null }
  sftp_duplicate_local_path: { args: Path & { newName: string | null }; answer: null }
  sftp_create_local_symlink: { args: { target: string; linkPath: string }; answer: null }
  sftp_move_local_paths: { args: { paths: string[]; targetDir: string }; answer: null }
  sftp_copy_local_paths: { args: { paths: string[]; targetDir: string }; answer: null }
  sftp_extract_local_archive: { args: { archivePath: string; targetDir: string | null }; answer: string }
  sftp_compress_local_archive: { args: { parentDir: string; items: string[]; archiveName: string }; answer: string }
  sftp_get_local_dir_size: { args: Path; answer: number }
  sftp_calculate_local_checksum: { args: Path & { algorithm: string }; answer: string }
  sftp_read_local_file_text: { args: Path; answer: string }
  sftp_read_local_file_binary: { args: Path; answer: Uint8Array }
  sftp_write_local_file_text: { args: Path & { content: string }; answer: null }
  sftp_resolve_local_symlink: { args: Path; answer: ResolvedLink }
  sftp_open_in_default_app: { args: Path; answer: null }

  // a session's server
  sftp_ping: { args: Session; answer: boolean }
  sftp_list_remote: { args: RemotePath; answer: [string, SftpFileEntry[]] }
  sftp_get_remote_git_status: { args: RemotePath; answer: GitRepoStatus }
  sftp_create_remote_dir: { args: RemotePath; answer: null }
  sftp_create_remote_file: { args: RemotePath & { overwrite: boolean }; answer: null }
  sftp_remove_remote_dir: { args: RemotePath & { deletionId: string | null; useFastRm: boolean }; answer: null }
  sftp_remove_remote_file: { args: RemotePath & { deletionId: string | null }; answer: null }
  sftp_rename_remote: { args: Session & { oldPath: string; newPath: string }; answer: null }
  sftp_duplicate_remote_path: { args: RemotePath & { newName: string | null }; answer: null }
  sftp_create_remote_symlink: { args: Session & { target: string; linkPath: string }; answer: null }
  sftp_move_remote_paths: { args: Session & { paths: string[]; targetDir: string }; answer: null }
  sftp_extract_remote_archive: { args: Session & { archivePath: string; targetDir: string | null }; answer: string }
  sftp_compress_remote_archive: { args: Session & { parentDir: string; items: string[]; archiveName: string }; answer: string }
  sftp_get_remote_dir_size: { args: RemotePath; answer: number }
  sftp_calculate_remote_checksum: { args: RemotePath & { algorithm: string }; answer: string }
  sftp_read_file_text: { args: RemotePath; answer: string }
  sftp_read_file_binary: { args: RemotePath; answer: Uint8Array }
  sftp_write_file_text: { args: RemotePath & { content: string }; answer: null }
  sftp_resolve_remote_symlink: { args: RemotePath & { symlinkTarget: string | null }; answer: ResolvedLink }
  sftp_set_permissions: {
    args: RemotePath & { permissions: number; recursive: boolean; targetType: PermissionTargetType | null }
    answer: null
  }

  // transfers and deletions running in the background
  sftp_cancel_transfer: { args: { transferId: string }; answer: null }
  sftp_cancel_all_transfers: { args: Record<string, never>; answer: null }
  sftp_reset_cancel_transfers: { args: Record<string, never>; answer: null }
  sftp_download: {
    args: Session & {
      transferId: string; remotePath: string; localPath: string; fileSize: number | null
      conflictAction: string; ftpTransferMode: string | null
    }
    answer: null
  }
  sftp_upload: {
    args: Session & {
      transferId: string; localPath: string; remotePath: string; fileSize: number | null
      conflictAction: string; ftpTransferMode: string | null
    }
    answer: null
  }
  sftp_transfer_remote_to_remote: {
    args: {
      srcSessionId: string; destSessionId: string; transferId: string; srcPath: string; destPath: string
      fileSize: number | null; conflictAction: string
    }
    answer: null
  }
  sftp_check_conflict: { args: { sessionId: string | null; path: string; isRemote: boolean }; answer: FileConflictInfo }
  sftp_crawl_remote_paths: {
    args: Session & { paths: string[]; targetLocalDir: string; ignorePatterns: string[]; crawlId: string }
    answer: RemoteCrawlResult
  }
  sftp_crawl_local_paths: {
    args: { paths: string[]; targetRemoteDir: string; ignorePatterns: string[]; crawlId: string }
    answer: LocalCrawlResult
  }
  sftp_batch_create_local_dirs: { args: { paths: string[] }; answer: null }
  sftp_batch_create_remote_dirs: { args: Session & { paths: string[] }; answer: null }
  sftp_copy_remote_paths: { args: Session & { paths: string[]; targetDir: string }; answer: null }
  sftp_get_paths_metadata: { args: { paths: string[] }; answer: LocalFileEntry[] }

  // remote search, folder pairings and external edits
  sftp_search_remote: { args: { query: RemoteSearchQuery }; answer: RemoteSearchResultItem[] }
  sftp_cancel_search: { args: { searchId: string }; answer: null }
  sftp_start_dir_watcher: {
    args: Session & { localDir: string; remoteDir: string; ignorePatterns: string[] | null }
    answer: DirWatcherPairing
  }
  sftp_stop_dir_watcher: { args: { watcherId: string }; answer: null }
  sftp_list_dir_watchers: { args: { sessionId: string | null }; answer: DirWatcherPairing[] }
  sftp_toggle_dir_watcher: { args: { watcherId: string; enabled: boolean }; answer: DirWatcherPairing }
  sftp_start_external_edit: { args: RemotePathArg & { preferredEditor: string | null }; answer: ExternalEditInfo }
  sftp_stop_external_edit: { args: { editId: string }; answer: null }
  sftp_list_active_external_edits: { args: { sessionId: string | null }; answer: ExternalEditInfo[] }
  sftp_retry_external_edit_upload: { args: { editId: string }; answer: null }

  // sessions
  ssh_connect: { args: { config: SshConnectConfig }; answer: string }
  ftp_connect: { args: FtpConnectArgs; answer: string }
  ssh_disconnect: { args: Session; answer: null }
  ssh_list_sessions: { args: Record<string, never>; answer: SessionInfo[] }
  ssh_host_key_respond: { args: { requestId: string; accept: boolean }; answer: null }
  ssh_list_config_hosts: { args: Record<string, never>; answer: SshConfigHost[] }

  // saved connections and the vault file
  keychain_list_profiles: { args: Record<string, never>; answer: SavedConnectionProfile[] }
  keychain_save_profile: { args: { profile: SavedConnectionProfile; secret: string | null }; answer: SavedConnectionProfile }
  keychain_delete_profile: { args: { id: string }; answer: null }
  keychain_get_secret: { args: { id: string }; answer: string | null }
  keychain_rename_group: { args: { oldName: string; newName: string }; answer: number }
  keychain_rename_profile: { args: { id: string; newName: string }; answer: SavedConnectionProfile }
  keychain_import_profiles: { args: { profiles: SavedConnectionProfile[]; replaceExisting: boolean }; answer: number }
  vault_load_file: { args: Record<string, never>; answer: string | null }
  vault_save_file: { args: { content: string }; answer: null }
  vault_delete_file: { args: Record<string, never>; answer: null }

  // the terminal of an SSH session
  ssh_write_stdin: { args: Session & { data: string }; answer: null }
  ssh_write_stdin_bytes: { args: Session & { data: number[] }; answer: null }
  ssh_attach_stdout: { args: Session & { onData: Channel }; answer: unknown }
  ssh_ack_stdout: { args: Session & { onData: Channel; bytes: number }; answer: null }
  ssh_get_history: { args: Session; answer: unknown }
  ssh_resize_pty: { args: Session & { cols: number; rows: number }; answer: null }

  // the application and its native dialogs
  exit_app: { args: Record<string, never>; answer: null }
  get_system_fonts: { args: Record<string, never>; answer: SystemFont[] }
  app_check_for_updates: { args: Record<string, never>; answer: UpdateCheckResult }
  app_get_update_service: { args: Record<string, never>; answer: string | null }
  app_download_and_install_update: { args: { downloadUrl: string; version: string; signature?: string }; answer: string }
  app_cancel_update_download: { args: Record<string, never>; answer: null }
  pick_key_file: { args: Record<string, never>; answer: string | null }
  pick_and_read_file: { args: { filterName: string; filterExt: string }; answer: string | null }
  save_file_dialog: {
    args: { defaultName: string; content: string; filterName: string; filterExt: string }
    answer: string | null
  }
}

export type CommandName = keyof Commands
export type CommandArgs<K extends CommandName> = Commands[K]['args']
export type CommandAnswer<K extends CommandName> = Commands[K]['answer']

/** A command without arguments may be called without them. */
type ArgsParameter<K extends CommandName> = Record<string, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>]

/** Calls a back-end command with its typed arguments; rejects with the back end's error text. */
export function call<K extends CommandName>(cmd: K, ...args: ArgsParameter<K>): Promise<CommandAnswer<K>> {
  return invoke<CommandAnswer<K>>(cmd, args[0] ?? {})
}

/*
 * Ties the name of each command to the way it runs and to the function that answers it. The
 * functions live in the command headers included here; they share one signature, taking the
 * Invocation with its arguments and returning an Answer, which is what lets them stand in one
 * table. Control goes from the name to the row, and from there to the function, which reads its
 * own arguments. The table holds no session or other state: that reaches a function through the
 * call. A new command needs its declaration, its header in this list and a row below.
 */
#include "commands/table.h"

#include "commands/ftp.h"
#include "commands/immediate.h"
#include "commands/keychain.h"
#include "commands/archive.h"
#include "commands/git.h"
#include "commands/browse_local.h"
#include "commands/dialog.h"
#include "commands/measure.h"
#include "commands/browse_remote.h"
#include "commands/transfer.h"
#include "commands/tree.h"
#include "commands/ssh.h"
#include "commands/updater.h"
#include "commands/fonts.h"
#include "commands/vault.h"
#include "commands/search.h"
#include "commands/dir_watcher.h"
#include "commands/external_edit.h"

namespace brinvale::commands {

// Builds the table on the first call and hands out the same one afterwards. A static inside a
// function is initialised when control first reaches it, so the table does not depend on the order
// in which globals of other sources are set up. The language also makes threads that arrive during
// the first call wait until the table is complete. If building it throws, it counts as not built,
// and the next call tries again.
const app::CommandTable& command_table() {
  using K = app::CommandKind;
  // A row is a name, a kind and a function: "ssh_connect" is a Task answered by
  // commands::ssh::ssh_connect. Each name repeats its function's name, but it is plain text that
  // the compiler does not compare, so a misspelt one still builds and the command cannot be found
  // under its right name. Immediate rows run on the delivering thread and must return quickly;
  // keychain_get_secret, which waits for the blocking pool, would hold that thread up if it were
  // marked so. The namespace need not match the header: sftp_git comes from commands/git.h.
  static const app::CommandTable table({
      // Application shell
      {"exit_app", K::Immediate, &commands::sftp::exit_app},
      // SSH sessions
      {"ssh_list_config_hosts", K::Task, &commands::ssh::ssh_list_config_hosts},
      {"ssh_connect", K::Task, &commands::ssh::ssh_connect},
      {"ssh_disconnect", K::Task, &commands::ssh::ssh_disconnect},
      {"ssh_list_sessions", K::Task, &commands::ssh::ssh_list_sessions},
      {"ssh_host_key_respond", K::Task, &commands::ssh::ssh_host_key_respond},
      {"ssh_write_stdin", K::Task, &commands::ssh::ssh_write_stdin},
      {"ssh_write_stdin_bytes", K::Task, &commands::ssh::ssh_write_stdin_bytes},
      {"ssh_resize_pty", K::Task, &commands::ssh::ssh_resize_pty},
      {"ssh_get_history", K::Task, &commands::ssh::ssh_get_history},
      {"ssh_attach_stdout", K::Task, &commands::ssh::ssh_attach_stdout},
      {"ssh_ack_stdout", K::Task, &commands::ssh::ssh_ack_stdout},
      // File browsing
      {"sftp_get_default_local_path", K::Task, &commands::sftp_local::sftp_get_default_local_path},
      {"sftp_get_wsl_distros", K::Task, &commands::sftp_local::sftp_get_wsl_distros},
      {"sftp_list_local", K::Task, &commands::sftp_local::sftp_list_local},
      {"sftp_read_local_file_text", K::Task, &commands::sftp_local::sftp_read_local_file_text},
      {"sftp_write_local_file_text", K::Task, &commands::sftp_local::sftp_write_local_file_text},
      {"sftp_read_local_file_binary", K::Task, &commands::sftp_local::sftp_read_local_file_binary},
      {"sftp_create_local_dir", K::Task, &commands::sftp_local::sftp_create_local_dir},
      {"sftp_create_local_file", K::Task, &commands::sftp_local::sftp_create_local_file},
      {"sftp_rename_local", K::Task, &commands::sftp_local::sftp_rename_local},
      {"sftp_create_local_symlink", K::Task, &commands::sftp_local::sftp_create_local_symlink},
      {"sftp_resolve_local_symlink", K::Task, &commands::sftp_local::sftp_resolve_local_symlink},
      {"sftp_get_paths_metadata", K::Task, &commands::sftp_local::sftp_get_paths_metadata},
      {"sftp_open_in_default_app", K::Task, &commands::sftp_local::sftp_open_in_default_app},
      {"sftp_list_remote", K::Task, &commands::sftp_remote::sftp_list_remote},
      {"sftp_canonicalize_remote", K::Task, &commands::sftp_remote::sftp_canonicalize_remote},
      {"sftp_read_file_text", K::Task, &commands::sftp_remote::sftp_read_file_text},
      {"sftp_write_file_text", K::Task, &commands::sftp_remote::sftp_write_file_text},
      {"sftp_read_file_binary", K::Task, &commands::sftp_remote::sftp_read_file_binary},
      {"sftp_create_remote_dir", K::Task, &commands::sftp_remote::sftp_create_remote_dir},
      {"sftp_create_remote_file", K::Task, &commands::sftp_remote::sftp_create_remote_file},
      {"sftp_rename_remote", K::Task, &commands::sftp_remote::sftp_rename_remote},
      {"sftp_create_remote_symlink", K::Task, &commands::sftp_remote::sftp_create_remote_symlink},
      {"sftp_resolve_remote_symlink", K::Task, &commands::sftp_remote::sftp_resolve_remote_symlink},
      {"sftp_set_permissions", K::Task, &commands::sftp_remote::sftp_set_permissions},
      {"sftp_ping", K::Task, &commands::sftp_remote::sftp_ping},
      {"sftp_get_git_status", K::Task, &commands::sftp_git::sftp_get_git_status},
      {"sftp_get_remote_git_status", K::Task, &commands::sftp_git::sftp_get_remote_git_status},
      {"sftp_extract_remote_archive", K::Task, &commands::sftp_archive::sftp_extract_remote_archive},
      {"sftp_compress_remote_archive", K::Task, &commands::sftp_archive::sftp_compress_remote_archive},
      {"sftp_extract_local_archive", K::Task, &commands::sftp_archive::sftp_extract_local_archive},
      {"sftp_compress_local_archive", K::Task, &commands::sftp_archive::sftp_compress_local_archive},
      {"sftp_get_remote_dir_size", K::Task, &commands::sftp_measure::sftp_get_remote_dir_size},
      {"sftp_get_local_dir_size", K::Task, &commands::sftp_measure::sftp_get_local_dir_size},
      {"sftp_calculate_remote_checksum", K::Task, &commands::sftp_measure::sftp_calculate_remote_checksum},
      {"sftp_calculate_local_checksum", K::Task, &commands::sftp_measure::sftp_calculate_local_checksum},
      // Transfers
      {"sftp_cancel_transfer", K::Immediate, &commands::sftp::sftp_cancel_transfer},
      {"sftp_cancel_all_transfers", K::Immediate, &commands::sftp::sftp_cancel_all_transfers},
      {"sftp_reset_cancel_transfers", K::Immediate, &commands::sftp::sftp_reset_cancel_transfers},
      {"sftp_batch_create_local_dirs", K::Task, &commands::sftp_tree::sftp_batch_create_local_dirs},
      {"sftp_batch_create_remote_dirs", K::Task, &commands::sftp_tree::sftp_batch_create_remote_dirs},
      {"sftp_remove_remote_dir", K::Task, &commands::sftp_tree::sftp_remove_remote_dir},
      {"sftp_remove_remote_file", K::Task, &commands::sftp_tree::sftp_remove_remote_file},
      {"sftp_remove_local", K::Task, &commands::sftp_tree::sftp_remove_local},
      {"sftp_copy_local_paths", K::Task, &commands::sftp_tree::sftp_copy_local_paths},
      {"sftp_crawl_local_paths", K::Task, &commands::sftp_tree::sftp_crawl_local_paths},
      {"sftp_crawl_remote_paths", K::Task, &commands::sftp_tree::sftp_crawl_remote_paths},
      {"sftp_move_remote_paths", K::Task, &commands::sftp_tree::sftp_move_remote_paths},
      {"sftp_move_local_paths", K::Task, &commands::sftp_tree::sftp_move_local_paths},
      {"sftp_copy_remote_paths", K::Task, &commands::sftp_tree::sftp_copy_remote_paths},
      {"sftp_duplicate_remote_path", K::Task, &commands::sftp_tree::sftp_duplicate_remote_path},
      {"sftp_duplicate_local_path", K::Task, &commands::sftp_tree::sftp_duplicate_local_path},
      {"sftp_download", K::Task, &commands::sftp_transfer::sftp_download},
      {"sftp_upload", K::Task, &commands::sftp_transfer::sftp_upload},
      {"sftp_check_conflict", K::Task, &commands::sftp_transfer::sftp_check_conflict},
      {"sftp_transfer_remote_to_remote", K::Task, &commands::sftp_transfer::sftp_transfer_remote_to_remote},
      // Saved connections
      {"keychain_list_profiles", K::Task, &commands::keychain::keychain_list_profiles},
      {"keychain_save_profile", K::Task, &commands::keychain::keychain_save_profile},
      {"keychain_delete_profile", K::Task, &commands::keychain::keychain_delete_profile},
      {"keychain_rename_profile", K::Task, &commands::keychain::keychain_rename_profile},
      {"keychain_rename_group", K::Task, &commands::keychain::keychain_rename_group},
      {"keychain_import_profiles", K::Task, &commands::keychain::keychain_import_profiles},
      {"keychain_get_secret", K::Task, &commands::keychain::keychain_get_secret},
      {"pick_key_file", K::Task, &commands::dialog::pick_key_file},
      {"save_file_dialog", K::Task, &commands::dialog::save_file_dialog},
      {"pick_and_read_file", K::Task, &commands::dialog::pick_and_read_file},
      {"vault_load_file", K::Task, &commands::vault::vault_load_file},
      {"vault_save_file", K::Task, &commands::vault::vault_save_file},
      {"vault_delete_file", K::Task, &commands::vault::vault_delete_file},
      // Updates and system queries
      {"app_cancel_update_download", K::Immediate, &commands::updater::app_cancel_update_download},
      {"app_check_for_updates", K::Task, &commands::updater::app_check_for_updates},
      {"app_download_and_install_update", K::Task, &commands::updater::app_download_and_install_update},
      {"app_get_update_service", K::Task, &commands::updater::app_get_update_service},
      {"get_system_fonts", K::Task, &commands::fonts::get_system_fonts},
      // Search, watching and external editing
      {"sftp_search_remote", K::Task, &commands::sftp_search::sftp_search_remote},
      {"sftp_cancel_search", K::Task, &commands::sftp_search::sftp_cancel_search},
      {"sftp_start_dir_watcher", K::Task, &commands::dir_watcher::sftp_start_dir_watcher},
      {"sftp_stop_dir_watcher", K::Task, &commands::dir_watcher::sftp_stop_dir_watcher},
      {"sftp_list_dir_watchers", K::Task, &commands::dir_watcher::sftp_list_dir_watchers},
      {"sftp_toggle_dir_watcher", K::Task, &commands::dir_watcher::sftp_toggle_dir_watcher},
      {"sftp_start_external_edit", K::Task, &commands::external_edit::sftp_start_external_edit},
      {"sftp_stop_external_edit", K::Task, &commands::external_edit::sftp_stop_external_edit},
      {"sftp_list_active_external_edits", K::Task, &commands::external_edit::sftp_list_active_external_edits},
      {"sftp_retry_external_edit_upload", K::Task, &commands::external_edit::sftp_retry_external_edit_upload},
      // FTP sessions
      {"ftp_connect", K::Task, &commands::ftp::ftp_connect},
  });
  // The reference stays valid until the statics are destroyed at program end, so a caller may keep
  // it and need not copy the table. Being const, it offers no way to add or replace a row while
  // the application runs; a change of commands is made in the rows above.
  return table;
}

}  // namespace brinvale::commands

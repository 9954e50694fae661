/*
 * Binds each command name to its function and to the way the dispatcher runs it: the SSH commands
 * as pool tasks, the exit and cancel commands at once on the delivering thread. The latter
 * therefore need no free pool thread to take effect.
 */
#include "app/command_table.h"

#include "commands/sftp.h"
#include "commands/ssh.h"
#include "commands/updater.h"

namespace brinvale::app {

const CommandTable& command_table() {
  using K = CommandKind;
  // Built on the first call and kept until the program ends, so entry pointers held by running
  // tasks stay valid.
  static const CommandTable table({
      // Application shell
      {"exit_app", K::Immediate, &commands::sftp::exit_app},
      // SSH sessions
      {"ssh_list_config_hosts", K::Task, &commands::ssh::ssh_list_config_hosts},
      {"ssh_connect", K::Task, &commands::ssh::ssh_connect},
      {"ssh_disconnect", K::Task, &commands::ssh::ssh_disconnect},
      {"ssh_list_sessions", K::Task, &commands::ssh::ssh_list_sessions},
      {"ssh_host_key_respond", K::Task, &commands::ssh::ssh_host_key_respond},
      // Transfers
      {"sftp_cancel_transfer", K::Immediate, &commands::sftp::sftp_cancel_transfer},
      {"sftp_cancel_all_transfers", K::Immediate, &commands::sftp::sftp_cancel_all_transfers},
      {"sftp_reset_cancel_transfers", K::Immediate, &commands::sftp::sftp_reset_cancel_transfers},
      // Updates and system queries
      {"app_cancel_update_download", K::Immediate, &commands::updater::app_cancel_update_download},
  });
  return table;
}

}  // namespace brinvale::app

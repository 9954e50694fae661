#include "app/command_table.h"

#include "commands/sftp.h"
#include "commands/updater.h"

namespace brinvale::app {

const CommandTable& command_table() {
  using K = CommandKind;
  static const CommandTable table({
      // Application shell
      {"exit_app", K::Immediate, &commands::sftp::exit_app},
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

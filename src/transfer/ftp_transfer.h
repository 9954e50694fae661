#pragma once

// Downloads and uploads of one file on an FTP or FTPS session, each on a connection of its
// own that the session lends (fs/ftp_transfer_link.h: an idle pooled transfer connection, a
// new one, one handed back to the pool within 20 s, or at last the control connection). The
// transfer type is TYPE I or TYPE A N by the session's rule; progress, skips and cancellation
// use the events of every other transfer.
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/download.h"

namespace brinvale::app {
class AppHandle;
}
namespace brinvale::ftp {
struct ActiveFtpSession;
}

namespace brinvale::sftp {

class FtpTransferLink;

struct FtpTransferRequest {
  std::string transfer_id;
  std::string remote_path;
  std::string local_path;
  std::optional<std::string> conflict_action;
  std::optional<std::uint64_t> file_size;  // downloads only
  std::optional<std::string> ftp_mode;     // "ascii"/"text", "binary"/"image", else automatic
  bool silent = false;                     // no progress events: one leg of a longer copy
};

// What one transfer answered, and whether it ran on the control connection.
struct FtpTransferOutcome {
  TransferError error;
  bool used_control = false;
};

// The connection policy around one download or upload.
FtpTransferOutcome ftp_download_file(app::AppHandle& app, ftp::ActiveFtpSession& session,
                                     const FtpTransferRequest& request);
FtpTransferOutcome ftp_upload_file(app::AppHandle& app, ftp::ActiveFtpSession& session,
                                   const FtpTransferRequest& request);

// The command's road: the transfer, then one reconnect of the control connection when the
// transfer failed on it (its outcome ignored).
TransferError ftp_transfer(app::AppHandle& app, ftp::ActiveFtpSession& session, const FtpTransferRequest& request,
                           bool upload);

// The bodies on one logged-in connection lent by the session (fs/ftp_transfer_link.h).
// Remote paths are sent as given.
TransferError download_on_ftp_stream(FtpTransferLink& stream, app::AppHandle& app, const FtpTransferRequest& request);
TransferError upload_on_ftp_stream(FtpTransferLink& stream, app::AppHandle& app, const FtpTransferRequest& request);

}  // namespace brinvale::sftp

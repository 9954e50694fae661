#pragma once

// Uploads of one file onto an FTP or FTPS session (downloads take the one download body of
// every protocol, transfer/download.h, on the session's for_transfer()), each on a connection
// of its own that the session lends (fs/ftp_transfer_link.h: an idle pooled transfer connection, a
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
  std::optional<std::uint64_t> file_size;  // not used: the local file's size is announced
  std::optional<std::string> ftp_mode;     // "ascii"/"text", "binary"/"image", else automatic
  bool silent = false;                     // no progress events: one leg of a longer copy
};

// What one transfer answered, and whether it ran on the control connection.
struct FtpTransferOutcome {
  TransferError error;
  bool used_control = false;
};

// The connection policy around one upload.
FtpTransferOutcome ftp_upload_file(app::AppHandle& app, ftp::ActiveFtpSession& session,
                                   const FtpTransferRequest& request);

// The command's road: the upload, then one reconnect of the control connection when the
// upload failed on it (its outcome ignored).
TransferError ftp_upload(app::AppHandle& app, ftp::ActiveFtpSession& session, const FtpTransferRequest& request);

// The body on one logged-in connection lent by the session (fs/ftp_transfer_link.h). Remote
// paths are sent as given.
TransferError upload_on_ftp_stream(FtpTransferLink& stream, app::AppHandle& app, const FtpTransferRequest& request);

}  // namespace brinvale::sftp

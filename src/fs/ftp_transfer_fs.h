#pragma once

#include <memory>

#include "fs/remote_fs.h"

namespace brinvale::fs {
struct ActiveFtpSession;
}

// The file system of one transfer on an FTP or FTPS session: a connection the session lends
// for it (fs/ftp_transfer_link.h: an idle pooled one, a new one, one handed back within 20 s,
// at last the control connection), on which the transfer's look at its remote file (SIZE, CWD
// for a folder) and its RETR run; every other verb is the session's own, on its control
// connection. The connection goes back to the pool when the transfer is done and is dropped
// after a failure (the control connection is then replaced).
namespace brinvale::fs {

// Waits for a connection while `use.stop` stays false; a transfer stopped while it waited gets
// a file system whose transfer primitives answer a cancellation. Throws ChannelUnavailable when
// the session has no connection at all.
std::shared_ptr<RemoteFs> make_ftp_transfer_fs(std::shared_ptr<fs::ActiveFtpSession> session,
                                               std::shared_ptr<RemoteFs> control, const TransferUse& use);

}  // namespace brinvale::fs

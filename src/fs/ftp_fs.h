#pragma once

#include <memory>

#include "fs/remote_fs.h"

namespace brinvale::fs {
struct ActiveFtpSession;
}

// The FTP adapter: the remote file system of an FTP or FTPS session, on its control
// connection. What FTP cannot do (links, times, shells) answers its own refusal.
namespace brinvale::fs {

std::shared_ptr<RemoteFs> make_ftp_remote_fs(std::shared_ptr<fs::ActiveFtpSession> session);

}  // namespace brinvale::fs

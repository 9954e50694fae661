#pragma once

#include <memory>

#include "fs/sftp_fs.h"
#include "sftp/session.h"

namespace brinvale::fs::channel_testing {

// The file system of a channel the test owns (not kept alive by the answer).
inline SftpRemoteFs remote_fs_of(sftp::client::SftpSession& channel) {
  return SftpRemoteFs(std::shared_ptr<sftp::client::SftpSession>(std::shared_ptr<void>(), &channel));
}

}  // namespace brinvale::fs::channel_testing

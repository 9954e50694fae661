#pragma once

// What both FTP file systems (the session's and a transfer's) answer alike for a look.
#include <chrono>
#include <string>

#include "fs/remote_fs.h"

namespace brinvale::fs {

// An FTP file system: no links (lstat is stat), and a look that cannot be given up once sent
// (the waits look at `stop` first, then stat answers).
class FtpLookFs : public RemoteFs {
 public:
  RemoteResult<RemoteAttrs> lstat(const std::string& path) final { return stat(path); }
  RemoteWait<RemoteAttrs> stat_within(const std::string& path, std::chrono::milliseconds,
                                      const StopTest& stop) final {
    if (stop && stop()) return {RemoteWait<RemoteAttrs>::End::Stopped, std::nullopt};
    return {RemoteWait<RemoteAttrs>::End::Done, stat(path)};
  }
  RemoteWait<RemoteAttrs> lstat_within(const std::string& path, std::chrono::milliseconds limit,
                                       const StopTest& stop) final {
    return stat_within(path, limit, stop);
  }
};

}  // namespace brinvale::fs

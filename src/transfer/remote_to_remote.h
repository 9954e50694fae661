#pragma once

// Copies one file from a path of one open session to a path of another or the same one:
// on the server itself when both are the same SSH session, streamed between the two
// sessions' SFTP channels when both are SSH sessions, else (either end FTP) staged through a
// private local file that is removed on every outcome. A destination whose name is ambiguous
// (see ambiguous_name.h) is refused before anything is written.
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/download.h"

namespace brinvale::app {
class AppHandle;
}

namespace brinvale::transfer {

struct RemoteToRemoteRequest {
  std::string src_session_id;
  std::string dest_session_id;
  std::string transfer_id;
  std::string src_path;
  std::string dest_path;
  std::optional<std::uint64_t> file_size;
  std::optional<std::string> conflict_action;
};

TransferError transfer_remote_to_remote(app::AppHandle& app, const RemoteToRemoteRequest& request);

// A remote path as this transfer uses it: trimmed, backslashes made slashes.
std::string remote_transfer_path(const std::string& path);

}  // namespace brinvale::transfer

#pragma once

// Downloads of one remote file into a local file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fs/remote_result.h"
#include "local/fd.h"

namespace brinvale::app {
class AppHandle;
}
namespace brinvale::fs {
class RemoteFs;
}

namespace brinvale::transfer {

// A transfer's failure text; nothing on success.
using TransferError = std::optional<std::string>;

// The download engine: conflict action ("skip", "resume", otherwise overwrite), resume,
// cancellation by the transfer id and progress on "sftp:progress:{id}". Overwriting a file
// writes a new file beside it and renames it over the old one only once the download is
// whole (DownloadTarget); a failed fresh download or resume keeps its partial file, a
// cancelled fresh one removes it. `local_path` is the
// caller's text (normalised for the file system, shown as given), refused before anything is
// written when its name is ambiguous (see ambiguous_name.h); `file_size` is the expected
// size when the caller knows it.
TransferError download_file(app::AppHandle& app, fs::RemoteFs& fs, const std::string& remote_path,
                            const std::string& local_path, const std::string& transfer_id,
                            const std::optional<std::string>& conflict_action, std::optional<std::uint64_t> file_size);

// The plain download into a local file: no progress, no conflict action; `stop` (when given)
// cancels it ("Transfer cancelled by user"); `expected` is the size the caller saw, when it
// saw one (a binary FTP copy that ends before it fails).
TransferError download_remote_to_local_file(fs::RemoteFs& fs, const std::string& remote_path,
                                            const std::string& local_path, const fs::StopTest& stop = {},
                                            std::optional<std::uint64_t> expected = std::nullopt);

}  // namespace brinvale::transfer

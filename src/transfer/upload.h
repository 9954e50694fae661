#pragma once

// Uploads of one local file into a remote file.
#include <cstdint>
#include <optional>
#include <string>

#include <memory>

#include "fs/remote_fs.h"
#include "local/fd.h"
#include "transfer/download.h"

namespace brinvale::app {
class AppHandle;
}

namespace brinvale::transfer {

// The upload engine: conflict action ("skip", "resume", otherwise overwrite), resume,
// cancellation by the transfer id and progress on "sftp:progress:{id}". `local_path` is the
// caller's text (normalised for the file system); `remote_path` is used as given, and
// refused before anything is written when its name is ambiguous (see ambiguous_name.h);
// `file_size`, when present and not 0, is the size the events announce.
TransferError upload_file(app::AppHandle& app, fs::RemoteFs& fs, const std::string& transfer_id,
                          const std::string& local_path, const std::string& remote_path,
                          const std::optional<std::string>& conflict_action, std::optional<std::uint64_t> file_size);

// The plain upload: the local file as given (not normalised) into the remote path, created
// or truncated, its folders made when missing. No progress or conflict action; `stop` (when
// given) cancels it ("Transfer cancelled by user").
TransferError upload_local_to_remote_file(fs::RemoteFs& fs, const std::string& local_path, const std::string& remote_path,
                                          const fs::StopTest& stop = {});

// The same from a local file already open for reading, from its start.
TransferError upload_open_file_to_remote_file(fs::RemoteFs& fs, const local::LocalFd& local, const std::string& remote_path,
                                              const fs::StopTest& stop = {});

// Opens a remote file for writing the local file open at `source` (open_file_for_upload; -1:
// none), created or truncated; when that fails, creates its parent folders and tries once more
// (where the protocol's opening does not do so itself). On a second failure `initial_error`
// holds the first one's text.
fs::RemoteResult<std::unique_ptr<fs::RemoteFile>> create_remote_with_parents(fs::RemoteFs& fs, const std::string& remote_path,
                                                                     std::string& initial_error, int source = -1);

}  // namespace brinvale::transfer

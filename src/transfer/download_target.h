#pragma once

// The local file a download writes. Where a regular file already stands at the target and
// the download starts from the beginning, the bytes go to a new hidden file beside it
// (app::create_file_beside: its own name, created exclusively, never through a link, with
// the old file's mode and owner), renamed over the old file only once the download is whole:
// a failure, a cancellation or a full disk leaves the old file as it was. Where nothing stood
// there, and for a resume, the bytes go to the target itself, as they always did, and a
// partial file can be kept for a later resume.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "local/fd.h"

namespace brinvale::transfer {

class DownloadTarget {
 public:
  // Told of the folders of a new target that could not be made (the open then fails).
  using FolderFailure = std::function<void(const std::filesystem::path& folder, const std::error_code& error)>;

  DownloadTarget() = default;
  DownloadTarget(DownloadTarget&&) noexcept;
  DownloadTarget& operator=(DownloadTarget&&) noexcept;
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;
  // Abandons a target neither finished nor abandoned, keeping what was written to the target
  // itself.
  ~DownloadTarget();

  // How a download from the start treats a regular file that stands at the target.
  enum class OldFile {
    KeepUntilWhole,  // a new file beside it, renamed over it once whole
    WriteOver,       // emptied and written (a resume, whose partial file is to stay)
  };

  // Opens the file of a download from the start to `native` (the path as the file system
  // takes it): with KeepUntilWhole a new file beside the regular file that stands there, else
  // the target itself, created or emptied (links followed, a pipe or a device refused), with
  // its missing folders made once the first attempt finds none. A folder that takes no new
  // file (no write permission on it) has the old file written over. On failure ok() is false
  // and error() holds the system's text.
  static DownloadTarget open(const std::string& native, OldFile old_file, const FolderFailure& folder_failed = {});
  // Writes into a file the caller opened itself (a resume appending to its partial file).
  static DownloadTarget in_place(local::LocalFd file, const std::string& native);

  bool ok() const { return file_.valid(); }
  const std::string& error() const { return error_; }
  const local::LocalFd& file() const { return file_; }
  // Whether the bytes go to a new file that is to replace an old one.
  bool replaces() const { return !beside_.empty(); }

  // Gives the file the modification time `modified` (seconds since the epoch; nothing leaves
  // the time of the writes), closes it and puts it in place. The system's text when the
  // close or the rename over the old file fails: a new file beside an old one is then
  // removed; the caller decides about a target written itself (abandon).
  std::optional<std::string> finish(std::optional<std::uint64_t> modified);

  // After a failure or a cancellation: closes the file; a new file beside an old one is
  // removed (the old one stays); the target written itself is removed when
  // `remove_written_target`, else kept. Once finished or abandoned, does nothing.
  void abandon(bool remove_written_target);

 private:
  local::LocalFd file_;
  std::string error_;
  std::string target_;             // the target as the caller named it
  std::filesystem::path replaced_;  // the old file the new one replaces (its own path)
  std::filesystem::path beside_;    // the new file beside it; empty when writing the target itself
  bool done_ = false;
};

}  // namespace brinvale::transfer

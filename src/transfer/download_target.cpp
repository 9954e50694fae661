/*
 * Owns the local file a download writes and decides where its bytes land: in a new file beside an
 * old one, or in the target itself. A caller opens a target, tests ok(), writes through file(),
 * then calls finish() on success or abandon() on failure. These share done_: once it is set,
 * abandon() does nothing, so the destructor can call it unconditionally. An empty beside_ means
 * the target itself is being written.
 */
#include "transfer/download_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/atomic_write.h"
#include "local/replaced_file.h"

namespace brinvale::transfer {

DownloadTarget::DownloadTarget(DownloadTarget&& other) noexcept { *this = std::move(other); }

DownloadTarget& DownloadTarget::operator=(DownloadTarget&& other) noexcept {
  if (this == &other) return *this;
  // Whatever this object still held is closed first and its unfinished file beside an old one
  // removed; overwriting the fields alone would leave that file on disk.
  abandon(false);
  file_ = std::move(other.file_);
  error_ = std::move(other.error_);
  target_ = std::move(other.target_);
  replaced_ = std::move(other.replaced_);
  beside_ = std::move(other.beside_);
  done_ = other.done_;
  // The source must count as done, or its destructor could unlink the file this object now writes.
  other.done_ = true;
  return *this;
}

DownloadTarget::~DownloadTarget() { abandon(false); }

DownloadTarget DownloadTarget::open(const std::string& native, OldFile old_file, const FolderFailure& folder_failed) {
  DownloadTarget target;
  target.target_ = native;
  if (const auto old = old_file == OldFile::KeepUntilWhole ? local::regular_file_to_replace(native) : std::nullopt) {
    // Private while it is written; the old file's mode once it is open.
    const app::FileBeside created = app::create_file_beside(old->path, S_IRUSR | S_IWUSR);
    if (created.fd >= 0) {
      target.file_ = local::LocalFd(created.fd);
      target.replaced_ = old->path;
      target.beside_ = created.path;
      static_cast<void>(app::take_mode_and_owner(created.fd, old->status));
      return target;
    }
    // Any other error ends the open here, since falling through would empty the old file.
    if (!local::refused_for_permission(created.error)) {
      target.error_ = local::errno_text(created.error);
      return target;
    }
    // A folder that takes no new file, holding a file we may write: written over in place.
  }
  auto create = [&] { return local::open_local_file(native, local::LocalOpen::CreateOrTruncate); };
  local::OpenedLocal opened = create();
  if (opened.error == ENOENT) {
    const std::filesystem::path parent = std::filesystem::path(native).parent_path();
    if (!parent.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      if (ec && folder_failed) folder_failed(parent, ec);
    }
    opened = create();
  }
  if (!opened.ok()) {
    target.error_ = opened.reason(local::errno_text);
    return target;
  }
  target.file_ = std::move(opened.fd);
  return target;
}

DownloadTarget DownloadTarget::in_place(local::LocalFd file, const std::string& native) {
  DownloadTarget target;
  target.file_ = std::move(file);
  target.target_ = native;
  return target;
}

std::optional<std::string> DownloadTarget::finish(std::optional<std::uint64_t> modified) {
  if (modified) {
    // The access time is left alone. The call needs the open descriptor, so it comes before the
    // close.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*modified), 0}};
    ::futimens(file_.get(), times);  // a time that cannot be set leaves the file as written
  }
  if (auto failed = file_.close()) {
    // When the target itself was written, done_ stays false, so the caller can still remove it
    // with abandon(true).
    if (replaces()) abandon(false);
    return failed;
  }
  if (replaces() && ::rename(beside_.c_str(), replaced_.c_str()) != 0) {
    // Saved before abandon(), whose close and unlink may overwrite errno.
    const int error = errno;
    abandon(false);
    return local::errno_text(error);
  }
  done_ = true;
  return std::nullopt;
}

void DownloadTarget::abandon(bool remove_written_target) {
  if (done_) return;
  static_cast<void>(file_.close());
  if (replaces()) {
    ::unlink(beside_.c_str());
  } else if (remove_written_target && !target_.empty()) {
    ::unlink(target_.c_str());
  }
  done_ = true;
}

}  // namespace brinvale::transfer

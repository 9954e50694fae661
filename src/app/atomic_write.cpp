#include "app/atomic_write.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/uuid.h"

namespace brinvale::app {
namespace {

// Room for the dot before the name and ".<8 hex digits>.tmp" after it.
constexpr std::size_t kAddedBytes = 1 + 1 + 8 + 4;
// Names drawn before giving up on a folder where each one is taken.
constexpr int kNameAttempts = 16;

std::optional<AtomicWriteFailure> failed(AtomicWriteFailure::Step step, int error, std::filesystem::path temporary) {
  return AtomicWriteFailure{step, error, std::move(temporary)};
}

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The target's name, cut (never inside a UTF-8 sequence) so that the hidden name made from
// it stays within the longest name a folder takes.
std::string name_part(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  if (name.size() + kAddedBytes <= NAME_MAX) return name;
  std::size_t keep = NAME_MAX - kAddedBytes;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  name.resize(keep);
  return name;
}

}  // namespace

int create_new_file(const std::filesystem::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd >= 0 ? fd : -errno;
}

FileBeside create_file_beside(const std::filesystem::path& target, mode_t mode) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string name = name_part(target);
  FileBeside out;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    out.path = folder / ("." + name + "." + random_uuid_v4().substr(0, 8) + ".tmp");
    const int fd = create_new_file(out.path, mode);
    if (fd >= 0) {
      out.fd = fd;
      out.error = 0;
      return out;
    }
    out.error = -fd;
    if (out.error != EEXIST) break;
  }
  return out;
}

int take_mode_and_owner(int fd, const struct stat& replaced) {
  // The owner first: changing it may clear set-user-id bits that the mode then puts back.
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    // Not ours to give away (or not to that group): the file stays ours.
  }
  return ::fchmod(fd, replaced.st_mode & 07777) == 0 ? 0 : errno;
}

std::optional<AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                          std::string_view content, mode_t mode,
                                                          const struct stat* replaced) {
  using Step = AtomicWriteFailure::Step;
  const FileBeside created = create_file_beside(target, mode);
  if (created.fd < 0) return failed(Step::Create, created.error, created.path);
  int error = replaced != nullptr ? take_mode_and_owner(created.fd, *replaced) : 0;
  if (error == 0) error = write_all(created.fd, content);
  if (error == 0 && ::fsync(created.fd) != 0) error = errno;
  if (::close(created.fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    ::unlink(created.path.c_str());
    return failed(Step::Write, error, created.path);
  }
  if (::rename(created.path.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(created.path.c_str());
    return failed(Step::Rename, error, created.path);
  }
  // The rename itself reaches the disk with the folder. A folder that cannot be flushed
  // (some file systems refuse) does not undo the replacement.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace brinvale::app

#include "app/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brinvale::app {
namespace {

std::optional<AtomicWriteFailure> failed(AtomicWriteFailure::Step step, int error) {
  return AtomicWriteFailure{step, error};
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

}  // namespace

std::optional<AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                          const std::filesystem::path& temporary,
                                                          std::string_view content, mode_t mode) {
  using Step = AtomicWriteFailure::Step;
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return failed(Step::Write, errno);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return failed(Step::Write, errno);
  int error = write_all(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) return failed(Step::Write, error);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(Step::Rename, errno);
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

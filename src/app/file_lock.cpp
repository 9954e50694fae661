/*
 * Holds an exclusive flock on a separate lock file from construction to destruction, waiting as
 * long as another holder has it.
 */
#include "app/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brinvale::app {

std::filesystem::path lock_file_beside(const std::filesystem::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".lock");
}

FileLock::FileLock(const std::filesystem::path& lock_file) {
  // O_CLOEXEC keeps the descriptor from programs this process starts, which would otherwise hold
  // the lock on.
  fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + lock_file.string());
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // close may change errno, so it is saved first.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "lock " + lock_file.string());
  }
}

FileLock::~FileLock() {
  // Closing the only descriptor of this open file releases its lock.
  ::close(fd_);
}

}  // namespace brinvale::app

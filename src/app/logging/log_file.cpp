/*
 * Keeps one descriptor and a running byte count, and writes new text behind whatever earlier
 * attempts left over. An append queues the line, opens the file if needed, starts over if the
 * limit would be passed, then writes; when a later step throws, the unwritten text waits for the
 * next call.
 */
#include "app/logging/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace brinvale::app::logging {
namespace {

constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, std::uint64_t limit)
    : path_(std::move(path)), limit_(limit), pending_(limit) {
  open();
  if (size_ >= limit_) start_anew();
}

LogFile::~LogFile() { close(); }

void LogFile::append(std::string_view line) {
  pending_.add(line);
  if (pending_.empty()) return;
  if (!is_open()) open();
  // With a limit of 100 and 90 bytes in the file, 10 pending bytes still fit, while 11 cause a new
  // start. An empty file takes even a line above the limit.
  if (size_ != 0 && size_ + pending_.size() > limit_) start_anew();
  write_pending();
}

void LogFile::open() {
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
  if (fd < 0) fail("cannot open the log file", path_, errno);
  // The umask may have taken bits away from a new file, and an old file may be too open: the
  // lines hold host names and paths. A file owned by someone else keeps its mode.
  if (::fchmod(fd, kFileMode) != 0 && errno != EPERM) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    ::close(fd);
    fail("cannot set the mode of the log file", path_, error);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    fail("cannot measure the log file", path_, error);
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(status.st_size);
}

void LogFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LogFile::start_anew() {
  // Closed before the delete, so that after a failure the next append opens the file again.
  close();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    fail("cannot delete the full log file", path_, errno);
  }
  open();
}

void LogFile::write_pending() {
  std::string_view text = pending_.text();
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    ssize_t count = ::write(fd_, text.data() + done, text.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      error = count < 0 ? errno : EIO;
      break;
    }
  }
  // Bytes written before an error are counted and removed before the throw, so a retry does not
  // repeat them.
  size_ += done;
  pending_.consume(done);
  if (error != 0) fail("cannot write to the log file", path_, error);
}

}  // namespace brinvale::app::logging

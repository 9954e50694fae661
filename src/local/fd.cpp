/*
 * Opens the descriptors that local transfers read and write, and turns system errors into text.
 * open_local_file checks the item before and after opening it and hands back a LocalFd or a
 * reason; write_all and read_some then hide interrupted calls, and close reports errors that the
 * destructor drops.
 */
#include "local/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brinvale::local {

std::string errno_text(int error) { return std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")"; }

LocalFd::~LocalFd() {
  if (fd_ >= 0) ::close(fd_);
}

LocalFd& LocalFd::operator=(LocalFd&& other) noexcept {
  // Without the self check, release would hand back the number just closed, and the object would
  // keep a dead descriptor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::optional<std::string> LocalFd::write_all(std::span<const std::uint8_t> data) const {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_text(errno);
    if (n == 0) return std::string("write zero");
    // A write may take only part: when 3 of 10 bytes go out, the next round sends the other 7.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> LocalFd::read_some(std::span<std::uint8_t> buffer, std::size_t& got) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_text(errno);
    got = static_cast<std::size_t>(n);
    return std::nullopt;
  }
}

std::optional<std::string> LocalFd::close() {
  const int fd = release();
  if (fd < 0) return std::nullopt;
  // Linux has freed the descriptor even when close is interrupted, so EINTR counts as closed; a
  // second try could hit a number another thread has just been given.
  if (::close(fd) != 0 && errno != EINTR) return errno_text(errno);
  return std::nullopt;
}

namespace {

// A file a command may open: a regular file, or a folder whose reading fails by itself.
bool openable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

OpenedLocal failed(int error) {
  OpenedLocal out;
  out.error = error;
  return out;
}

OpenedLocal refused() {
  OpenedLocal out;
  out.not_regular = true;
  return out;
}

}  // namespace

OpenedLocal open_local_file(const std::string& path, LocalOpen how) {
  struct stat st {};
  // A failed stat is not final: the file may be missing and about to be created, and otherwise
  // open gives the errno.
  if (::stat(path.c_str(), &st) == 0 && !openable(st.st_mode)) return refused();
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (how) {
    case LocalOpen::Read:
      flags |= O_RDONLY;
      break;
    case LocalOpen::CreateOrTruncate:
      flags |= O_WRONLY | O_CREAT;  // emptied below, once it is known to be a regular file
      break;
    case LocalOpen::Append:
      flags |= O_WRONLY | O_APPEND;
      break;
  }
  LocalFd fd(::open(path.c_str(), flags, 0666));
  if (!fd.valid()) return failed(errno);
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!openable(st.st_mode)) return refused();
  // Reads and writes of the regular file wait as usual.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return failed(errno);
  // Emptying waits until fstat has shown a regular file; O_TRUNC in the open would act before that
  // check.
  if (how == LocalOpen::CreateOrTruncate && S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0) return failed(errno);
  OpenedLocal out;
  out.fd = std::move(fd);
  return out;
}

}  // namespace brinvale::local

#include "local/fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brinvale::sftp {

std::string errno_text(int error) { return std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")"; }

LocalFd::~LocalFd() {
  if (fd_ >= 0) ::close(fd_);
}

LocalFd& LocalFd::operator=(LocalFd&& other) noexcept {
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
  if (::close(fd) != 0 && errno != EINTR) return errno_text(errno);
  return std::nullopt;
}

}  // namespace brinvale::sftp

#pragma once

// A local file descriptor that the transfers write to or read from, closed once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brinvale::sftp {

class LocalFd {
 public:
  LocalFd() = default;
  explicit LocalFd(int fd) : fd_(fd) {}
  ~LocalFd();
  LocalFd(LocalFd&& other) noexcept : fd_(other.release()) {}
  LocalFd& operator=(LocalFd&& other) noexcept;
  LocalFd(const LocalFd&) = delete;
  LocalFd& operator=(const LocalFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Writes all of `data`; the system's error text on failure ("write zero" when the
  // system accepts nothing).
  std::optional<std::string> write_all(std::span<const std::uint8_t> data) const;
  // Reads up to the buffer's size; the count (0 at the end) or the system's error text.
  std::optional<std::string> read_some(std::span<std::uint8_t> buffer, std::size_t& got) const;
  // Closes now; the system's error text when the close reports one.
  std::optional<std::string> close();

 private:
  int fd_ = -1;
};

// The text of errno, as the transfers quote it.
std::string errno_text(int error);

}  // namespace brinvale::sftp

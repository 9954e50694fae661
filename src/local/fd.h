#pragma once

// A local file descriptor that the transfers write to or read from, closed once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/operation_error.h"

namespace brinvale::local {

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

// How open_local_file opens a file.
enum class LocalOpen {
  Read,
  CreateOrTruncate,  // for writing from the start: created when missing (0666 less the umask), else emptied
  Append,            // for writing at the end of a file that is there
};

// A local file opened by open_local_file, or why it is not: `not_regular`, or the system's
// errno in `error`.
struct OpenedLocal {
  LocalFd fd;
  int error = 0;
  bool not_regular = false;

  bool ok() const { return fd.valid(); }
  // kNotRegularFile, or the errno put into words by `describe`.
  template <class Describe>
  std::string reason(Describe describe) const {
    return not_regular ? std::string(kNotRegularFile) : describe(error);
  }
};

// Opens the file that the commands read or write, links followed, without ever waiting: a
// pipe would hold open() until another process opens its other end, and a device would
// be acted on. Such an item (or a socket) is refused as `not_regular`, before it is opened
// and again once it is open in case it was swapped in between. A folder is let through: the
// caller's read or write fails on it with the system's own error, as it always has.
OpenedLocal open_local_file(const std::string& path, LocalOpen how);

}  // namespace brinvale::local

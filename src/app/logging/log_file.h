#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/logging/pending_text.h"

namespace brinvale::app::logging {

// The log file and its size rule.
//
// There is only ever one file. Once it would grow past the size limit it is deleted and begun
// anew; nothing is renamed. The current size is the file's length when it was opened plus every
// byte written through this object since; the length is read only when opening, so a file
// deleted from outside goes on taking lines through the open handle until the next new start.
//
// Text that could not be written stays pending (at most `limit` bytes of the newest whole lines)
// and goes out in front of the next line. Not thread-safe: the caller holds a lock.
class LogFile {
 public:
  // Opens `path` for appending, creating it with mode 0600, and reads its length; a file that
  // already holds `limit` bytes or more is begun anew at once. The folder must exist.
  // Throws std::runtime_error when the file cannot be opened, measured or begun anew.
  LogFile(std::filesystem::path path, std::uint64_t limit);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Adds `line` (a whole record, final line break included) to the pending text and writes all
  // of it. Opens the file first when none is open, and begins it anew first when it holds
  // something and the pending text would take it past the limit.
  // Throws std::runtime_error when any step fails; what was not written stays pending, and
  // after a failed opening or new start no file is open.
  void append(std::string_view line);

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  void open();
  void close();
  void start_anew();
  void write_pending();

  std::filesystem::path path_;
  std::uint64_t limit_;
  std::uint64_t size_ = 0;
  PendingText pending_;
  int fd_ = -1;
};

}  // namespace brinvale::app::logging

#pragma once

// An advisory lock between the running copies of the program on a file they all rewrite: a
// read, change and write of that file under it is never interleaved with another copy's.
#include <filesystem>

namespace brinvale::app {

// The lock file beside `file`: ".<its name>.lock" in the same folder.
std::filesystem::path lock_file_beside(const std::filesystem::path& file);

// The exclusive flock(2) lock of `lock_file` (created empty, mode 0600, when missing; a link
// there is not followed), waited for and held for the object's life. It orders the holders
// of other open files of the same lock file, in this process or another; threads of one
// process that share a mutex take that first. Throws std::system_error when the lock file
// cannot be opened or locked.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lock_file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace brinvale::app

/*
 * Finds the real file behind a path and classifies errno values for the caller's choice between
 * rename and overwrite.
 */
#include "local/replaced_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace brinvale::local {

std::optional<ReplacedFile> regular_file_to_replace(const std::filesystem::path& path) {
  ReplacedFile file;
  if (::stat(path.c_str(), &file.status) != 0 || !S_ISREG(file.status.st_mode)) return std::nullopt;
  // AT_EACCESS tests the effective user, whose rights a real write would use.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return std::nullopt;
  struct stat own {};
  if (::lstat(path.c_str(), &own) == 0 && !S_ISLNK(own.st_mode)) {
    file.path = path;
    return file;
  }
  // realpath allocates the buffer, hence the free deleter.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  file.path = real.get();
  return file;
}

bool refused_for_permission(int error) { return error == EACCES || error == EPERM; }

}  // namespace brinvale::local

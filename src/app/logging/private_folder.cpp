/*
 * Creates a folder path one component at a time, setting the mode only on folders it has just
 * made.
 */
#include "app/logging/private_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace brinvale::app::logging {
namespace {

constexpr mode_t kFolderMode = S_IRWXU;

[[noreturn]] void fail(const std::filesystem::path& folder, const std::filesystem::path& part,
                       int error) {
  std::string text = "cannot create the log folder " + folder.string();
  if (part != folder) text += " (at " + part.string() + ")";
  throw std::runtime_error(text + ": " + std::strerror(error));
}

// Links are followed, so a link to a folder counts as one.
bool is_folder(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void create_private_folder(const std::filesystem::path& folder) {
  if (folder.empty() || is_folder(folder)) return;
  std::filesystem::path part;
  for (const auto& name : folder) {
    if (name.empty()) continue;  // what a trailing separator yields
    part /= name;
    if (::mkdir(part.c_str(), kFolderMode) == 0) {
      if (::chmod(part.c_str(), kFolderMode) != 0) fail(folder, part, errno);
    } else if (errno != EEXIST) {
      fail(folder, part, errno);
    } else if (!is_folder(part)) {
      // EEXIST says only that the name is taken. A folder, even one another process made a moment
      // ago, is accepted; a plain file ends up here and is reported as not a folder.
      fail(folder, part, ENOTDIR);
    }
  }
}

}  // namespace brinvale::app::logging

/*
 * Creates or adopts a folder, then judges what actually stands at the name before changing its
 * mode.
 */
#include "local/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace brinvale::local {
namespace {

std::string errno_message(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
  // An existing item is no failure yet; the checks below decide on it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno_message(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno_message(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return fmt::format("'{}' is not a private folder of this user (a link, not a folder, or another user's)",
                       folder.string());
  }
  // Runs after the owner check. Mode 0750 masked with 077 gives 050, so it is tightened.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno_message(errno);
  return std::nullopt;
}

}  // namespace brinvale::local

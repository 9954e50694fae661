/*
 * Creates and resolves links, with both directions passing their texts through the normaliser
 * first. System failures become LocalError carrying the errno text.
 */
#include "local/symlink.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "local/error.h"
#include "local/path.h"

namespace brinvale::local {

void create_local_symlink(const std::string& target, const std::string& link_path) {
  const NativePath to = normalize_to_native_path(target);
  const NativePath link = normalize_to_native_path(link_path);
  if (::symlink(to.native.c_str(), link.native.c_str()) != 0) {
    throw LocalError(fmt::format("Failed to create symlink: {}", std::generic_category().message(errno)));
  }
}

ResolvedSymlink resolve_local_symlink(const std::string& path) {
  const NativePath native = normalize_to_native_path(path);
  struct stat st {};
  // stat follows the whole chain, so it both proves the end exists and supplies its type for
  // is_dir.
  if (::stat(native.native.c_str(), &st) != 0) {
    throw LocalError(fmt::format("Target is missing or inaccessible: {}", std::generic_category().message(errno)));
  }
  std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(native.native.c_str(), nullptr), &std::free);
  ResolvedSymlink resolved;
  // If realpath fails even though stat succeeded, the normalised path is shown instead of an
  // error.
  resolved.resolved_path = clean_local_path(canonical ? std::filesystem::path(canonical.get()) : native.native);
  resolved.is_dir = S_ISDIR(st.st_mode);
  return resolved;
}

}  // namespace brinvale::local

/*
 * Strips the folder's trailing slashes first, so the reserved size is exact and "/" leaves nothing
 * before the added slash.
 */
#include "base/remote_join.h"

namespace brinvale {

std::string join_remote_path(std::string_view folder, std::string_view name) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  out += '/';
  out += name;
  return out;
}

}  // namespace brinvale

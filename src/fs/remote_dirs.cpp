/*
 * Finds a path's parent folder from the text alone: "/a/b/" gives "/a", while "/a" gives nothing.
 */
#include "fs/remote_dirs.h"

#include <algorithm>
#include <string_view>


namespace brinvale::sftp {

std::optional<std::string> remote_parent_to_create(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string parent(p.substr(0, slash));
  // Done after the split, so a backslash is no separator there: "a\b" gives nothing, but "a\b/c"
  // gives "a/b".
  std::replace(parent.begin(), parent.end(), '\\', '/');
  if (parent.empty() || parent == "." || parent == "/") return std::nullopt;
  return parent;
}

}  // namespace brinvale::sftp

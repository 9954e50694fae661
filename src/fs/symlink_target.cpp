/*
 * Resolves a link's target to an absolute path by text alone, asking no server, so a folder on the
 * way that is itself a link is not followed.
 */
#include "fs/symlink_target.h"
#include "base/remote_join.h"
#include "fs/remote_path.h"

#include <algorithm>
#include <vector>

#include "base/white_space.h"

namespace brinvale::fs {

std::string resolve_posix_symlink_target(std::string_view link_path, std::string_view target) {
  const std::string prepared_target = slashed_and_trimmed(target);
  std::string combined;
  if (!prepared_target.empty() && prepared_target.front() == '/') {
    combined = prepared_target;
  } else {
    // A relative target counts from the folder holding the link, not from the link itself.
    combined = join_remote_path(remote_parent(without_trailing_slashes(slashed_and_trimmed(link_path))), prepared_target);
  }
  // These views point into `combined`, which must stay unchanged until `out` is built.
  std::vector<std::string_view> kept;
  std::string_view rest(combined);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // A ".." at the root is dropped: "/a/../../b" gives "/b".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(piece);
  }
  std::string out;
  for (const auto piece : kept) {
    out += '/';
    out += piece;
  }
  // "/a/.." leaves no pieces, hence "/".
  return out.empty() ? "/" : out;
}

}  // namespace brinvale::fs

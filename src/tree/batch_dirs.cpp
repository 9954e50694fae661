/*
 * Makes the folders a transfer needs, on the local disk or on the server. The local side cuts the
 * list down to its deepest folders, because making one also makes its ancestors, and stops at the
 * first failure. The remote side keeps the whole list and ignores failures.
 */
#include "tree/batch_dirs.h"

#include "fs/make_dirs.h"
#include "fs/remote_path.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "local/error.h"
#include "local/path.h"
#include "base/white_space.h"

namespace brinvale::tree {

std::vector<std::string> prune_to_leaf_dirs(const std::vector<std::string>& paths) {
  std::vector<std::string> cleaned;
  for (const std::string& path : paths) {
    std::string c = fs::without_trailing_slashes(fs::slashed_and_trimmed(path));
    // The added "/" makes the prefix test below compare whole names: "/a/" is no prefix of "/ab/",
    // though "/a" is one of "/ab".
    if (!c.empty()) cleaned.push_back(c + "/");
  }
  // Sorting puts a folder directly before its descendants, so looking at the next entry alone
  // tells whether it is an ancestor.
  std::stable_sort(cleaned.begin(), cleaned.end());
  cleaned.erase(std::unique(cleaned.begin(), cleaned.end()), cleaned.end());
  std::vector<std::string> leaves;
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    if (i + 1 < cleaned.size() && cleaned[i + 1].starts_with(cleaned[i])) continue;
    leaves.push_back(cleaned[i].substr(0, cleaned[i].size() - 1));
  }
  return leaves;
}

void batch_create_local_dirs(const std::vector<std::string>& paths) {
  for (const std::string& leaf : prune_to_leaf_dirs(paths)) {
    std::error_code ec;
    try {
      std::filesystem::create_directories(local::normalize_to_native_path(leaf).native, ec);
    } catch (const local::LocalError& e) {
      throw local::LocalError(fmt::format("Failed to create local directory '{}': {}", leaf, e.what()));
    }
    if (ec) throw local::LocalError(fmt::format("Failed to create local directory '{}': {}", leaf, ec.message()));
  }
}

void batch_create_remote_dirs(fs::RemoteFs& fs, const std::vector<std::string>& paths) {
  std::vector<std::string> ordered = paths;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  // Shared by all calls, so that a parent common to several paths is not requested again.
  std::set<std::string> requested;
  for (const std::string& path : ordered) (void)fs::make_remote_dirs(fs, fs::folder_to_make(path), &requested);
}

}  // namespace brinvale::tree

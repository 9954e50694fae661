/*
 * Tries one request for the whole folder path and walks down its prefixes only when that is
 * refused. ensure_remote_dirs prepares the path first and drops the outcome.
 */
#include "fs/make_dirs.h"

#include <string_view>

#include "fs/remote_path.h"

namespace brinvale::fs {

std::string folder_to_make(const std::string& path) { return without_trailing_slashes(slashed_and_trimmed(path)); }

std::optional<RemoteFailure> make_remote_dirs(RemoteFs& fs, const std::string& prepared,
                                              std::set<std::string>* requested) {
  if (prepared.empty() || (requested && requested->contains(prepared))) return std::nullopt;
  if (fs.make_one_dir(prepared)) {
    if (requested) requested->insert(prepared);
    return std::nullopt;
  }
  std::optional<RemoteFailure> refused;
  // Keeps an absolute path absolute: "/a//b" asks for "/a" and then "/a/b", the empty piece being
  // skipped.
  std::string current = prepared.front() == '/' ? "/" : "";
  std::string_view rest(prepared);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (piece.empty()) continue;
    if (!current.empty() && current.back() != '/') current += '/';
    current += piece;
    if (requested && !requested->insert(current).second) continue;
    RemoteStatus made = fs.make_one_dir(current);
    // A success clears an earlier refusal: when "/home" is refused but "/home/u" is then made, the
    // walk reports no failure.
    refused = made ? std::nullopt : std::optional<RemoteFailure>(made.error());
  }
  return refused;
}

void ensure_remote_dirs(RemoteFs& fs, const std::string& path) { (void)make_remote_dirs(fs, folder_to_make(path)); }

}  // namespace brinvale::fs

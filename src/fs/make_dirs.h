#pragma once

#include <optional>
#include <set>
#include <string>

#include "fs/remote_fs.h"

// The make-folders algorithm, written once over RemoteFs::make_one_dir for every protocol.
namespace brinvale::fs {

// The path the algorithm works on: trimmed, backslashes made slashes, no trailing slash
// (nothing left: nothing to make).
std::string folder_to_make(const std::string& path);

// One make_one_dir of the whole prepared path and, when that is refused, one of every prefix
// in turn (the whole path last). Answers the last refusal of that walk, if any. With
// `requested`, the folders already asked for by earlier calls are not asked for again (a
// path among them is left as it is), and the folders this call asks for join them (the
// whole path only when its first request succeeds).
std::optional<RemoteFailure> make_remote_dirs(RemoteFs& fs, const std::string& prepared,
                                              std::set<std::string>* requested = nullptr);

// The make-folders step of transfers: the algorithm on folder_to_make(path), no refusal
// reported (the caller's next operation shows it).
void ensure_remote_dirs(RemoteFs& fs, const std::string& path);

}  // namespace brinvale::fs

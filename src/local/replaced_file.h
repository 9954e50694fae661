#pragma once

// The regular file that a new version of a local file replaces.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace brinvale::local {

// The file itself (links followed: a new version goes beside the file a link names, so that
// the link stays a link) and its status.
struct ReplacedFile {
  std::filesystem::path path;
  struct stat status {};
};

// The regular file that stands at `path`, links followed, when this process may write it;
// nothing otherwise (nothing there, a dangling link, a folder, a pipe, a path that cannot be
// examined, a file closed to our writes: writing over it in place then fails as it should,
// where a rename would replace a file we may not write).
std::optional<ReplacedFile> regular_file_to_replace(const std::filesystem::path& path);

// Whether `error` (an errno) says the folder was closed to us for want of permission (EACCES,
// EPERM): a new version that cannot be made beside the file for that reason is written over
// the file in place instead, which we may write.
bool refused_for_permission(int error);

}  // namespace brinvale::local

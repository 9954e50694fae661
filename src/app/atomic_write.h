#pragma once

// Replacing a stored file in one step, so that a reader (or a crash) sees the old file or
// the new one, never a part; and the new files beside a target that such replacements (and
// downloads over an existing file) are written into first.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace brinvale::app {

// Creates `path` as a new, empty file for writing: O_CREAT|O_EXCL|O_NOFOLLOW, so nothing that
// stands there (a file, a link, a dangling link) is ever opened, followed or emptied. The
// descriptor, or -errno (-EEXIST when anything stands there).
int create_new_file(const std::filesystem::path& path, mode_t mode);

// A file created by create_file_beside, or why none was.
struct FileBeside {
  int fd = -1;
  std::filesystem::path path;
  int error = 0;  // errno when fd is -1
};

// Creates a new file in the folder of `target` under a hidden name of its own,
// ".<name>.<8 random hex digits>.tmp" (the name shortened where the whole would be too long
// for the folder), with create_new_file: two writers never share one, and a stale or planted
// item is never written into (another name is drawn). Names ending in ".tmp" are left alone
// by the directory watchers.
FileBeside create_file_beside(const std::filesystem::path& target, mode_t mode);

// Gives the open file the permission bits of `replaced`, the file it is to replace, and its
// owner and group where this process may set them (a failure there is ignored: the file
// keeps ours). The errno of a failed change of the bits, else 0.
int take_mode_and_owner(int fd, const struct stat& replaced);

// Where a replacement stopped, and the system's errno. `temporary` is the name the new
// content was to be written under.
struct AtomicWriteFailure {
  enum class Step { Create, Write, Rename } step;
  int error;
  std::filesystem::path temporary;
};

// Writes `content` to a new file beside `target` (create_file_beside, created with `mode`
// less the umask; with the mode and owner of `replaced` when given) and renames it over
// `target`. The file is put on the disk before the rename and the folder after it. On a
// failure the target is as it was and the new file is removed.
std::optional<AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                          std::string_view content, mode_t mode,
                                                          const struct stat* replaced = nullptr);

}  // namespace brinvale::app

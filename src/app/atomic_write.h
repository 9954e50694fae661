#pragma once

// Replacing a stored file in one step, so that a reader (or a crash) sees the old file or
// the new one, never a part.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace brinvale::app {

// Where a replacement stopped, and the system's errno.
struct AtomicWriteFailure {
  enum class Step { Write, Rename } step;
  int error;
};

// Writes `content` to `temporary`, a name in the target's folder, and renames it over
// `target`. The temporary file is made afresh: whatever stands at its name (a stale file, a
// link) is removed first and the file is created exclusively without following links, so
// nothing that stands there is ever written into. The file is put on the disk before the
// rename and the folder after it. On a failure the target is as it was and the temporary
// file, if any, is left where it is.
std::optional<AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& target,
                                                          const std::filesystem::path& temporary,
                                                          std::string_view content, mode_t mode);

}  // namespace brinvale::app

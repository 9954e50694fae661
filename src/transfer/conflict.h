#pragma once

// Whether a transfer's destination already exists, for the conflict question.
#include <cstdint>
#include <optional>
#include <string>

#include "app/json.h"

namespace brinvale::fs {
class RemoteFs;
}

namespace brinvale::transfer {

struct FileConflictInfo {
  bool exists = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since the epoch; 0 when unknown

  app::Json to_json() const;
  bool operator==(const FileConflictInfo&) const = default;
};

// What a check found: the destination's state, or, when it could not be examined (no
// permission, a lost connection), the reason. Such a destination is neither absent nor
// present, and nothing may be written over it on the strength of the check.
struct ConflictCheck {
  FileConflictInfo info;
  std::optional<std::string> error;
};

// "Could not check whether '{}' exists: {}".
std::string unknown_destination_text(const std::string& path, const std::string& reason);

// A local destination: `path` is the caller's text, normalised here.
ConflictCheck check_local_conflict(const std::string& path);
// A remote destination, stat'ed (following links) as given; a folder without a size (the FTP
// servers give none) answers as absent. Throws ChannelUnavailable.
ConflictCheck check_remote_conflict(fs::RemoteFs& fs, const std::string& path);

}  // namespace brinvale::transfer

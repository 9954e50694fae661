/*
 * Lists the folder holding a path and counts entries that read like its last name; an unsplittable
 * path or a failed listing passes silently.
 */
#include "fs/ambiguous_name.h"

namespace brinvale::fs {

void refuse_ambiguous_remote_name(RemoteFs& fs, const std::string& path, std::string_view given) {
  const auto parts = folder_and_lossy_name(path);
  if (!parts) return;
  auto entries = fs.read_dir(parts->folder, {}, kNoTimeLimit);
  if (!entries.ok()) return;
  LossyNameCounter counter(*parts, given);
  for (const RemoteDirEntry& entry : entries.result->value()) counter.add(entry.name);
}

}  // namespace brinvale::fs

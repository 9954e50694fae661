#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fs/remote_fs.h"
#include "tree/crawl_records.h"

namespace brinvale::tree {

struct RemoteCrawlRequest {
  std::vector<std::string> paths;        // remote files and folders, in the user's order
  std::string target_local_dir;          // the destination folder, as text
  std::vector<std::string> ignore_patterns;
  std::optional<std::string> crawl_id;   // batches go out only with one
};

// Up to this many folder listings are in flight at once on the connection.
inline constexpr std::size_t kCrawlListingsInFlight = 24;

// Expands the selection into one task per file and one record per folder, with each
// destination below the target. Top-level paths are examined one at a time, then the
// folders below are listed in parallel. Sends progress ("download") and, with a crawl id,
// batches of new tasks. A listed name that is empty, ".", "..", or holds '/', '\' or NUL is
// skipped, so no destination leaves the target; a folder below the top level that cannot be
// listed keeps its record and is reported in `failed`. Blocks; throws OperationError:
// "Download crawl cancelled by user", "Failed to access remote path '{}' (read_dir: {}, stat: {})",
// "Failed to read remote directory '{}': {}".
RemoteCrawlResult crawl_remote_paths(fs::RemoteFs& fs, const RemoteCrawlRequest& request,
                                     const CancelFlag& cancel, const EmitEvent& emit);

// Whether a name the server listed can stand as exactly one path component here and below
// any destination folder.
bool is_safe_listed_name(const std::string& name);

}  // namespace brinvale::tree

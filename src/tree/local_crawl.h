#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tree/crawl_records.h"

namespace brinvale::tree {

struct LocalCrawlRequest {
  std::vector<std::string> paths;        // local files and folders, in the user's order
  std::string target_remote_dir;         // the server folder that receives them
  std::vector<std::string> ignore_patterns;
  std::optional<std::string> crawl_id;   // batches go out only with one
};

// Expands the selection into one task per file, one record per folder and one per ignored
// item, depth first on the calling thread. Links to files become tasks; links to folders
// and broken links are skipped; missing top-level paths are skipped. A folder that cannot
// be listed keeps its record, is logged and is reported in `failed`. Sends progress
// ("upload") and, with a crawl id, batches. Blocks; throws OperationError
// "Upload crawl cancelled by user".
LocalCrawlResult crawl_local_paths(const LocalCrawlRequest& request, const CancelFlag& cancel, const EmitEvent& emit);

}  // namespace brinvale::tree

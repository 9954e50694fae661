#pragma once

#include <string>
#include <vector>

#include "fs/remote_fs.h"

// Creating the destination folders of a folder transfer in one call.
namespace brinvale::tree {

// The cleaned paths (trimmed, '\' made '/', trailing '/' removed, blanks and "/" dropped)
// that are no ancestor of another listed path, without duplicates, in ascending byte order.
std::vector<std::string> prune_to_leaf_dirs(const std::vector<std::string>& paths);

// Creates each leaf with its missing ancestors, in the pruned order; an existing folder is
// no error. Blocks; the first failure throws LocalError
// "Failed to create local directory '{}': {}" (the pruned leaf), later leaves are not tried.
void batch_create_local_dirs(const std::vector<std::string>& paths);

// Creates every listed folder on the server, shortest path first, each requested at most
// once; after a refused request each prefix of the path is requested (the make-folders
// algorithm of fs/make_dirs.h). Failures are passed
// over: a missing folder shows when a transfer into it fails.
void batch_create_remote_dirs(fs::RemoteFs& fs, const std::vector<std::string>& paths);

}  // namespace brinvale::tree

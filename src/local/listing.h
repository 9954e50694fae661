#pragma once

#include <optional>
#include <string>
#include <vector>

#include "local/entry.h"
#include "local/path.h"

namespace brinvale::local {

struct LocalListing {
  std::string path;                     // display path of the folder read
  std::vector<LocalFileEntry> entries;  // in listing order
};

// Lists one local folder: `dir_path` as the page sent it, or the default folder when it is
// absent or blank, or when it holds a ':' and names nothing here (an unmatched drive
// letter). The folder is resolved to its canonical form first. Throws LocalError
// "Invalid local directory '{}'" or "Failed to read local directory '{}': {}". Blocking.
LocalListing list_local_dir(const std::optional<std::string>& dir_path);
LocalListing list_local_dir(const std::optional<std::string>& dir_path, const LocalPathContext& context);

// The entry for `name` inside `folder`, from its own metadata (links are not followed).
LocalFileEntry read_local_entry(const std::filesystem::path& folder, const std::string& name);

}  // namespace brinvale::local

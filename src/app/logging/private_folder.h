#pragma once

#include <filesystem>

namespace brinvale::app::logging {

// Makes sure `folder` exists, creating it and any missing parents with mode 0700 (set
// explicitly, whatever the umask). A folder that already exists keeps its mode. An empty path
// stands for the current folder.
// Throws std::runtime_error naming the folder when it cannot be created.
void create_private_folder(const std::filesystem::path& folder);

}  // namespace brinvale::app::logging

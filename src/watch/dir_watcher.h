#pragma once

// Directory watchers: a local folder whose every new or changed file is uploaded to the same
// place under a remote folder of a session, a moment after the last change of a burst.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "state/dir_watcher.h"
#include "watch/folder_watch.h"

namespace brinvale::app {
class AppHandle;
}

namespace brinvale::watch {

// The user patterns of a pairing started without any.
const std::vector<std::string>& default_user_patterns();
// Applied after the pairing's own patterns, always.
const std::vector<std::string>& built_in_ignore_patterns();

// Whether the file (its path below the watched folder) stays local.
bool should_ignore_file(const std::filesystem::path& relative, const std::vector<std::string>& patterns);

// Appends the files below `folder` (links as files; ignored items neither kept nor entered)
// in listing order, depth first; what cannot be listed or read is passed over.
void collect_dir_files_recursive(const std::filesystem::path& folder, const std::filesystem::path& root,
                                 const std::vector<std::string>& patterns, std::vector<std::filesystem::path>& out);

// The files one batch of changes names below `root`: each changed file, every file below a
// folder that came in; after an overflow, every file below `root` (not ignored) changed since
// a moment before `complete_since`, the time of the last batch that saw every change.
std::vector<std::filesystem::path> files_of_batch(Changes changes, const std::filesystem::path& root,
                                                  const std::vector<std::string>& patterns,
                                                  std::chrono::system_clock::time_point complete_since);

// Starts the watch of `local_dir` and its upload task (which ends when the handle's running
// flag turns false). Throws UserError: "Failed to create filesystem watcher: {}" or "Failed to
// watch directory '{}': {}".
state::ActiveDirWatcherHandle start_directory_watcher(app::AppHandle& app, const std::string& id,
                                                     const std::string& session_id, const std::string& local_dir,
                                                     const std::string& remote_dir,
                                                     const std::vector<std::string>& patterns);

}  // namespace brinvale::watch

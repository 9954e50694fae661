#pragma once

// The saved connections in "saved_connections.json" in the application data folder. Every
// operation reads the whole file, changes the list and writes it back by an atomic replace,
// all under ProfileFilesLock, which the vault file shares. Failures throw
// OperationError with the text to answer.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_lock.h"
#include "connections/profile.h"

namespace brinvale::connections {

// Serialises every operation on the profile file and on the vault file in this process
// (PROFILE_LOCK). Reads take it alone: the files change only by rename.
std::mutex& profile_lock();

// What every change of the profile file or the vault file holds: PROFILE_LOCK, then the lock
// file ".saved_connections.json.lock" in the application data folder, which orders the
// changes of the running copies of the program (two windows, a bridge beside a window).
// Resolves, and creates where missing, the application data folder (get_app_data_file's
// texts); a lock file that cannot be opened or locked fails with "Failed to lock the profile
// files: {}".
class ProfileFilesLock {
 public:
  ProfileFilesLock();

 private:
  std::lock_guard<std::mutex> in_process_;
  std::optional<app::FileLock> between_copies_;
};

// The file's path in the application data folder, creating the folder (mode 0700) when it
// is missing. The file itself is neither made nor checked.
std::filesystem::path get_app_data_file(std::string_view name);

// Replaces `target` by `content` through a new hidden file of its own beside it
// (app::replace_file_atomically); the file gets mode 0600.
void atomic_write_file(const std::filesystem::path& target, std::string_view content);

// The list a profile file holds: empty for a missing or blank file. A file that does not
// parse is copied to "<name>.json.bak", logged and refused; it is left as it is. No lock.
std::vector<SavedConnectionProfile> load_profiles_from_path(const std::filesystem::path& path);

// The file's text: an indented JSON array, no newline at its end.
std::string profiles_file_text(const std::vector<SavedConnectionProfile>& profiles);

std::vector<SavedConnectionProfile> load_profiles();
// A non-blank secret goes to the credential store first (its failure stops the save); a
// blank one removes the stored secret; none leaves the store alone.
SavedConnectionProfile save_profile(SavedConnectionProfile profile, const std::optional<std::string>& secret);
void delete_profile(const std::string& id);
SavedConnectionProfile rename_profile(const std::string& id, std::string_view new_name);
std::uint64_t rename_group(const std::string& old_name, std::string_view new_name);
std::uint64_t import_profiles(std::vector<SavedConnectionProfile> profiles, bool replace_existing);

}  // namespace brinvale::connections

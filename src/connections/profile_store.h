#pragma once

// The saved connections in "saved_connections.json" in the application data folder. Every
// operation reads the whole file, changes the list and writes it back by an atomic replace,
// all under PROFILE_LOCK, which the vault file shares. Failures throw sftp::OperationError
// with the text to answer.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connections/profile.h"

namespace brinvale::connections {

// Serialises every operation on the profile file and on the vault file in this process.
std::mutex& profile_lock();

// The file's path in the application data folder, creating the folder (mode 0700) when it
// is missing. The file itself is neither made nor checked.
std::filesystem::path get_app_data_file(std::string_view name);

// Replaces `target` by `content` through ".<name>.tmp" beside it; the file gets mode 0600.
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

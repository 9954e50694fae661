/*
 * Keeps the list of saved connections in one JSON file and their secrets in the credential store.
 * A change takes ProfileFilesLock, loads the list, edits it in memory and replaces the whole file,
 * so two changes cannot overwrite each other's result. Plain loading takes just the in-process
 * mutex. The folder, lock and atomic write helpers here also serve the vault file. The functions
 * that work on a given path or list take no lock themselves and rely on their caller for it.
 */
#include "connections/profile_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "app/atomic_write.h"
#include "app/logging/log.h"
#include "app/paths.h"
#include "app/request_json.h"
#include "base/operation_error.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "connections/keychain.h"

namespace brinvale::connections {
namespace {
using Profiles = std::vector<SavedConnectionProfile>;

constexpr const char* kTarget = "keychain::profiles";
constexpr const char* kProfilesFile = "saved_connections.json";

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// A clock set before 1970 gives 0, the value that also means "not stamped", so the profile is
// stamped at a later save.
std::uint64_t now_epoch_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

// Parses the file's text; the error is the reader's text.
Profiles parse_profiles(std::string_view text) {
  // The first parse serves only to get the reader's error text for malformed JSON. The second one
  // also records repeated keys, which the decoder needs in order to refuse them; text that passed
  // the first and is discarded by the second is reported as nested too deep.
  try {
    [[maybe_unused]] const auto checked = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw app::DecodeError(e.what());
  }
  const app::ParsedRequest parsed = app::parse_request_json(text);
  if (parsed.value.is_discarded()) throw app::DecodeError("the text nests too deep");
  return app::ArgDecoder<Profiles>::decode(parsed.value, app::DecodeContext(parsed.value, parsed.repeated));
}

// A known id keeps its place in the list, so saving an existing connection does not reorder the
// file; a new id goes to the end.
void replace_or_append(Profiles& list, SavedConnectionProfile profile) {
  auto same = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == profile.id; });
  if (same != list.end()) {
    *same = std::move(profile);
  } else {
    list.push_back(std::move(profile));
  }
}

std::filesystem::path profiles_path() { return get_app_data_file(kProfilesFile); }

// The text is complete before the target is touched: a list that cannot be serialised leaves the
// old file as it was.
void write_profiles(const std::filesystem::path& path, const Profiles& list) {
  atomic_write_file(path, profiles_file_text(list));
}

}  // namespace

std::mutex& profile_lock() {
  static std::mutex PROFILE_LOCK;
  return PROFILE_LOCK;
}

// The mutex is the first member, so it is held before the lock file is opened and released after
// it. If the body throws, the mutex is released as well. It is not recursive: code that holds this
// lock must not call load_profiles or another operation that takes it, or the thread would block
// on itself.
ProfileFilesLock::ProfileFilesLock() : in_process_(profile_lock()) {
  try {
    between_copies_.emplace(app::lock_file_beside(get_app_data_file(kProfilesFile)));
  } catch (const std::system_error& e) {
    throw OperationError(fmt::format("Failed to lock the profile files: {}", e.code().message()));
  }
}

std::filesystem::path get_app_data_file(std::string_view name) {
  const std::filesystem::path folder = app::app_data_dir();
  struct stat status {};
  // Whatever makes stat fail leads to the creation attempt, whose error then gives the reason to
  // report. A folder that is already there keeps its mode.
  if (::stat(folder.c_str(), &status) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder names every server the user reaches: only the user may look into it.
    if (!ec && ::chmod(folder.c_str(), S_IRWXU) != 0) ec.assign(errno, std::generic_category());
    if (ec) throw OperationError(fmt::format("Failed to create app data directory: {}", ec.message()));
  }
  return folder / name;
}

void atomic_write_file(const std::filesystem::path& target, std::string_view content) {
  const std::filesystem::path folder = target.parent_path();
  struct stat status {};
  // A bare file name has an empty parent path, and then there is no folder to make.
  if (!folder.empty() && ::stat(folder.c_str(), &status) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw OperationError(fmt::format("Failed to create parent directory: {}", ec.message()));
  }
  const auto failure = app::replace_file_atomically(target, content, S_IRUSR | S_IWUSR);
  if (!failure) return;
  // Before the rename step the trouble lies with the temporary file, so the message names that
  // one; a failed rename names the target.
  if (failure->step != app::AtomicWriteFailure::Step::Rename) {
    throw OperationError(fmt::format("Failed to write temporary file '{}': {}", failure->temporary.string(),
                                     std::generic_category().message(failure->error)));
  }
  throw OperationError(
      fmt::format("Failed to atomically replace '{}': {}", target.string(), std::generic_category().message(failure->error)));
}

Profiles load_profiles_from_path(const std::filesystem::path& path) {
  // Only a file that is not there is no profiles: one that cannot be read for another reason
  // is an error, or the next save would write a list without them.
  std::string text;
  try {
    text = read_whole_file(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return {};
    throw OperationError(fmt::format("Failed to read profiles file: {}", e.code().message()));
  }
  if (!is_valid_utf8(text)) throw OperationError("Failed to read profiles file: the file is not valid UTF-8");
  if (is_blank(text)) return {};
  try {
    return parse_profiles(text);
  } catch (const app::DecodeError& e) {
    // For "saved_connections.json" this gives "saved_connections.json.bak": the extension ".json"
    // is replaced by ".json.bak". An earlier backup is overwritten, and a failed copy does not
    // change the error thrown below.
    auto backup = path;
    backup.replace_extension("json.bak");
    app::logging::error(kTarget, "Failed to parse profiles file '{}': {}. Backing up corrupt file to '{}'", path.string(),
                   e.what(), backup.string());
    std::error_code ignored;
    std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing, ignored);
    throw OperationError(fmt::format("Corrupt profiles file '{}': {}", path.string(), e.what()));
  }
}

std::string profiles_file_text(const Profiles& profiles) {
  // dump throws when a string is not valid UTF-8; the caller gets that as an OperationError.
  try {
    return profiles_json(profiles).dump(2);
  } catch (const nlohmann::json::exception& e) {
    throw OperationError(fmt::format("Failed to serialize profiles: {}", e.what()));
  }
}

Profiles load_profiles() {
  // A reader sees the old file or the new one, whatever another copy does: only changes
  // wait for the other copies.
  std::lock_guard lock(profile_lock());
  return load_profiles_from_path(profiles_path());
}

SavedConnectionProfile save_profile(SavedConnectionProfile profile, const std::optional<std::string>& secret) {
  const ProfileFilesLock lock;
  const auto path = profiles_path();
  // Loaded before the credential store is touched, so an unreadable or corrupt file stops the save
  // while the stored secret is still unchanged.
  Profiles list = load_profiles_from_path(path);
  // Without a secret argument neither branch runs, and has_saved_secret stays as the caller passed
  // it. With one, the flag is set from what happens here, whatever the caller claimed.
  if (secret && !is_blank(*secret)) {
    keychain::set_secret(profile.id, *secret);
    profile.has_saved_secret = true;
  } else if (secret) {
    profile.has_saved_secret = false;
    try {
      keychain::delete_secret(profile.id);
    } catch (const OperationError&) {
      // Nothing is left to protect: the profile no longer claims a secret.
    }
  }
  // A caller that edits an existing profile must pass its created_at along: the entry is replaced
  // whole, and 0 is stamped as new.
  if (profile.created_at == 0) profile.created_at = now_epoch_secs();
  replace_or_append(list, profile);
  write_profiles(path, list);
  return profile;
}

void delete_profile(const std::string& id) {
  const ProfileFilesLock lock;
  try {
    keychain::delete_secret(id);
  } catch (const OperationError&) {
    // The profile goes all the same.
  }
  const auto path = profiles_path();
  Profiles list = load_profiles_from_path(path);
  // An unknown id removes nothing and is no error; the file is still rewritten.
  std::erase_if(list, [&](const auto& p) { return p.id == id; });
  write_profiles(path, list);
}

SavedConnectionProfile rename_profile(const std::string& id, std::string_view new_name) {
  const ProfileFilesLock lock;
  const auto path = profiles_path();
  Profiles list = load_profiles_from_path(path);
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == id; });
  if (found == list.end()) throw OperationError(fmt::format("Profile not found: {}", id));
  // A blank new name is not refused: it leaves the profile with an empty name.
  found->name = std::string(trim_white_space(new_name));
  SavedConnectionProfile renamed = *found;
  write_profiles(path, list);
  return renamed;
}

// The old name must match exactly, while the new one is trimmed: renaming "Work" to " Lab " moves
// its profiles to "Lab". A blank new name takes them out of the group. Profiles without a group do
// not match, and the answer is the number changed.
std::uint64_t rename_group(const std::string& old_name, std::string_view new_name) {
  const ProfileFilesLock lock;
  const auto path = profiles_path();
  Profiles list = load_profiles_from_path(path);
  const std::string_view trimmed = trim_white_space(new_name);
  const std::optional<std::string> new_group =
      trimmed.empty() ? std::nullopt : std::optional<std::string>(std::string(trimmed));
  std::uint64_t count = 0;
  for (auto& profile : list) {
    if (profile.group != old_name) continue;
    profile.group = new_group;
    ++count;
  }
  write_profiles(path, list);
  return count;
}

std::uint64_t import_profiles(Profiles profiles, bool replace_existing) {
  const ProfileFilesLock lock;
  const auto path = profiles_path();
  // Replacing does not read the old file at all, so it also works when that file is corrupt;
  // merging fails then.
  Profiles list = replace_existing ? Profiles{} : load_profiles_from_path(path);
  const std::uint64_t now = now_epoch_secs();
  std::uint64_t count = 0;
  for (auto& profile : profiles) {
    // Records without a usable id or host are skipped and not counted; the rest of the import goes
    // on.
    if (is_blank(profile.id) || is_blank(profile.host)) continue;
    if (profile.created_at == 0) profile.created_at = now;
    // An unnamed record with username "root" and host "example" is named "root@example".
    if (is_blank(profile.name)) profile.name = fmt::format("{}@{}", profile.username, profile.host);
    // A repeated id within the import replaces the earlier record, yet both are counted: two
    // records with one id give a count of 2 and one entry.
    replace_or_append(list, std::move(profile));
    ++count;
  }
  write_profiles(path, list);
  return count;
}

}  // namespace brinvale::connections

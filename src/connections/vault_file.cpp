#include "connections/vault_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/operation_error.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "connections/profile_store.h"

namespace brinvale::connections {
namespace {

constexpr const char* kVaultFile = "vault.json";

}  // namespace

std::optional<std::string> load_vault_file() {
  std::lock_guard lock(profile_lock());
  const auto path = get_app_data_file(kVaultFile);
  // Only a file that is not there is no vault: one that cannot be read for another reason is
  // an error, or a new vault could be set up and saved over the one unread.
  std::string text;
  try {
    text = read_whole_file(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw OperationError(fmt::format("Failed to read vault file: {}", e.code().message()));
  }
  if (!is_valid_utf8(text)) throw OperationError("Failed to read vault file: the file is not valid UTF-8");
  return text;
}

void save_vault_file(std::string_view content) {
  const ProfileFilesLock lock;
  atomic_write_file(get_app_data_file(kVaultFile), content);
}

void delete_vault_file() {
  const ProfileFilesLock lock;
  const auto path = get_app_data_file(kVaultFile);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw OperationError(
        fmt::format("Failed to delete vault file: {}", std::generic_category().message(errno)));
  }
}

}  // namespace brinvale::connections

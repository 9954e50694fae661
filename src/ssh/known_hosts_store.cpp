#include "ssh/known_hosts_store.h"

#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app/file_lock.h"
#include "app/logging/log.h"
#include "app/paths.h"

namespace brinvale::ssh::known_hosts {
namespace {

constexpr const char* kTarget = "ssh::known_hosts";

// Serialises every use of the file within the process.
std::mutex FILE_LOCK;

// Takes the lock file beside the trusted-host file, which orders the changes of the running
// copies of the program; taken after FILE_LOCK. A folder that is not there holds no file to
// change: the write that follows reports it.
void lock_between_copies(const std::filesystem::path& file, std::optional<app::FileLock>& lock) {
  try {
    lock.emplace(app::lock_file_beside(file));
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return;
    throw StoreError(fmt::format("Failed to lock known hosts: {}", e.code().message()));
  }
}

// Keeps a copy of a damaged file beside it, so that whatever it held survives a user
// who later deletes or replaces it. Returns the problem text, naming the copy.
std::string set_damaged_file_aside(const std::filesystem::path& file, const std::string& problem) {
  auto copy = file;
  copy.replace_extension("json.bak");
  std::error_code ec;
  if (std::filesystem::exists(copy, ec)) {
    return fmt::format("{}; an earlier copy is kept at '{}'", problem, copy.string());
  }
  std::filesystem::copy_file(file, copy, ec);
  if (ec) {
    app::logging::warn(kTarget, "Could not copy the damaged trusted-host file aside: {}", ec.message());
    return problem;
  }
  return fmt::format("{}; a copy was kept at '{}'", problem, copy.string());
}

}  // namespace

std::filesystem::path store_path() {
  try {
    return app::ensure_app_data_dir() / "known_hosts.json";
  } catch (const std::filesystem::filesystem_error& e) {
    throw StoreError(fmt::format("Failed to create app data directory: {}", e.what()));
  }
}

HostKeyStatus check_at(const std::filesystem::path& file, const std::string& id, const std::string& algorithm,
                       const std::string& fingerprint) {
  std::lock_guard lock(FILE_LOCK);
  try {
    return KnownHosts::load_from(file).evaluate(id, algorithm, fingerprint);
  } catch (const DamagedKnownHostsFile& e) {
    const std::string problem = set_damaged_file_aside(file, e.what());
    app::logging::error(kTarget, "Refusing to verify a host key against a damaged file: {}", problem);
    throw StoreError(fmt::format("Could not verify host key: {}", problem));
  }
}

HostKeyStatus check(const std::string& id, const std::string& algorithm, const std::string& fingerprint) {
  return check_at(store_path(), id, algorithm, fingerprint);
}

void trust_at(const std::filesystem::path& file, const std::string& id, const std::string& algorithm,
              const std::string& fingerprint) {
  std::lock_guard lock(FILE_LOCK);
  std::optional<app::FileLock> between_copies;
  lock_between_copies(file, between_copies);
  KnownHosts document;
  try {
    document = KnownHosts::load_from(file);
  } catch (const DamagedKnownHostsFile& e) {
    const std::string problem = set_damaged_file_aside(file, e.what());
    app::logging::error(kTarget, "Not saving a host key over a damaged file: {}", problem);
    throw StoreError(fmt::format("Failed to read known hosts: {}", problem));
  }
  document.trust(id, algorithm, fingerprint);
  try {
    document.save_to(file);
  } catch (const KnownHostsWriteError& e) {
    throw StoreError(e.what());
  }
}

void trust(const std::string& id, const std::string& algorithm, const std::string& fingerprint) {
  trust_at(store_path(), id, algorithm, fingerprint);
}

}  // namespace brinvale::ssh::known_hosts

#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "ssh/known_hosts.h"
#include "base/user_error.h"

// The trusted-host file "known_hosts.json" in the application data folder, as host-key
// verification uses it. Nothing is kept in memory: every check reads the file afresh and
// every trust reads, changes and rewrites it, each under one process-wide lock that is
// never held while waiting for the user; a trust also holds the lock file
// ".known_hosts.json.lock" beside the file, so that the running copies of the program never
// drop each other's keys. A lock file that cannot be opened or locked fails the trust with
// "Failed to lock known hosts: {}".
namespace brinvale::ssh::known_hosts {

// A failed check or trust; the message is the full error text.
class StoreError : public UserError {
 public:
  using UserError::UserError;
};

// The application data folder (created with its parents when missing) joined with
// "known_hosts.json". Throws StoreError ("Failed to create app data directory: {}").
std::filesystem::path store_path();

// The verdict of the file on a presented key; never writes the trusted-host file. A
// missing file knows no key. A file that exists but cannot be read or parsed is copied
// aside as "known_hosts.json.bak" (an existing copy is kept) and the check fails with
// "Could not verify host key: {}".
HostKeyStatus check_at(const std::filesystem::path& file, const std::string& id, const std::string& algorithm,
                       const std::string& fingerprint);
HostKeyStatus check(const std::string& id, const std::string& algorithm, const std::string& fingerprint);

// Adds an accepted key to the file. A file that exists but cannot be read or parsed is
// copied aside like check does and left as it was: the trust fails with
// "Failed to read known hosts: {}". Write failures give the texts of KnownHosts::save_to.
void trust_at(const std::filesystem::path& file, const std::string& id, const std::string& algorithm,
              const std::string& fingerprint);
void trust(const std::string& id, const std::string& algorithm, const std::string& fingerprint);

}  // namespace brinvale::ssh::known_hosts

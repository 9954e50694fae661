#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/user_error.h"
#include "app/json.h"

// The host list of the user's OpenSSH client configuration, ~/.ssh/config with the files it
// includes, read only. Only HostName, User, Port, IdentityFile, Host, Match and Include are
// understood; anything else, bad ports and unreadable included files are passed over.
namespace brinvale::ssh::ssh_config {

// One concrete host alias and what the configuration gives it.
struct SshConfigHostEntry {
  std::string alias;                         // as first written in a Host line
  std::string host;                          // the HostName with "%h" replaced, or the alias
  std::uint16_t port = 22;                   // the Port, or 22
  std::string username;                      // the User, or the default user
  std::optional<std::string> identity_file;  // the IdentityFile with "~" expanded
  bool operator==(const SshConfigHostEntry&) const = default;
};

// The entry as the page sees it; keys in field order (kept by ordered_json), every key
// written, no identity file as null.
template <typename Json>
void to_json(Json& json, const SshConfigHostEntry& entry) {
  json = Json::object();
  json["alias"] = entry.alias;
  json["host"] = entry.host;
  json["port"] = entry.port;
  json["username"] = entry.username;
  json["identity_file"] = app::value_or_null<Json>(entry.identity_file);
}

// One block as read: its Host patterns (none after a Match or an Include line) and the
// first value the block gives each keyword.
struct RawHostBlock {
  std::vector<std::string> patterns;
  std::optional<std::string> host_name;
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;
  std::optional<std::string> identity_file;
};

// A failure to read the main file; the message is the full error text.
class SshConfigError : public UserError {
 public:
  using UserError::UserError;
};

// Appends the blocks of one file's text, those of included files in place of their
// Include line. Include lines are followed in the main file (depth 0) and in the files it
// includes (depth 1) only.
void parse_blocks(std::string_view text, std::vector<RawHostBlock>& blocks, const std::filesystem::path& ssh_dir,
                  int depth);

// The regular files one Include word names: "~" expanded, relative to ssh_dir unless
// absolute, '*' and '?' allowed in the last component; sorted by path.
std::vector<std::filesystem::path> resolve_include_paths(std::string_view word, const std::filesystem::path& ssh_dir);

// The entries of a configuration text, in the order in which the aliases first appear.
std::vector<SshConfigHostEntry> parse_ssh_config_internal(std::string_view text, const std::filesystem::path& home,
                                                          const std::filesystem::path& ssh_dir,
                                                          const std::string& default_user);

// $USER, else $USERNAME, else "root"; a blank value also gives "root".
std::string default_user();

// Reads home/.ssh/config afresh: no file gives an empty list. Throws SshConfigError with
// "Could not determine user home directory" or "Failed to read '{}': {}".
std::vector<SshConfigHostEntry> load_user_ssh_config_hosts();

}  // namespace brinvale::ssh::ssh_config

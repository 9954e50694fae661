#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/args.h"
#include "base/user_error.h"

// The connection request of ssh_connect and the pure helpers of the connect flow that
// read it: the host text parser and the private-key path resolution.
namespace brinvale::ssh {

struct PasswordAuth {
  std::string password;
};
struct KeyFileAuth {
  std::string path;
  std::optional<std::string> passphrase;  // absent or null: none
};
struct AgentAuth {};

// The one authentication method of a connect attempt, {"type": ..., "value": ...}.
using SshAuthMethod = std::variant<PasswordAuth, KeyFileAuth, AgentAuth>;

// "xterm-256color".
std::string default_term();

// The argument `config` of ssh_connect (snake_case keys).
struct SshConnectConfig {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  SshAuthMethod auth;
  std::uint32_t cols = 80;
  std::uint32_t rows = 24;
  std::string term = default_term();
};

// The label of the "Authenticating as" line: "password", "private key" or "SSH agent".
std::string_view auth_method_label(const SshAuthMethod& method);

// What the user typed as host, reduced to a host and a port: scheme prefix "ssh://",
// user-name part and trailing slashes dropped, "[v6]:port", "host:port"; an invalid or
// missing port gives `default_port`.
std::pair<std::string, std::uint16_t> parse_host_and_port(std::string_view text, std::uint16_t default_port);

// A private-key path failure; the message is the full text for the user.
class KeyPathError : public UserError {
 public:
  using UserError::UserError;
};

// Trims blanks and quotes, expands "~", and swaps a ".pub" file for the private key beside
// it (calling `on_swap` with the line for the connect log). Throws KeyPathError.
std::filesystem::path resolve_private_key_path(std::string_view requested,
                                               const std::function<void(const std::string&)>& on_swap);

}  // namespace brinvale::ssh

namespace brinvale::app {

// Both refuse a field given twice, when the context knows the request's text.
template <>
struct ArgDecoder<ssh::SshAuthMethod> {
  static ssh::SshAuthMethod decode(const nlohmann::json& v, const DecodeContext& context);
  static ssh::SshAuthMethod decode(const nlohmann::json& v) { return decode(v, DecodeContext()); }
};

template <>
struct ArgDecoder<ssh::SshConnectConfig> {
  static ssh::SshConnectConfig decode(const nlohmann::json& v, const DecodeContext& context);
  static ssh::SshConnectConfig decode(const nlohmann::json& v) { return decode(v, DecodeContext()); }
};

}  // namespace brinvale::app

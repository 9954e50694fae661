/*
 * Turns user input and JSON arguments into SSH connection settings. The text helpers split a typed
 * host and port and resolve a key path, falling back to defaults where they can. The JSON decoders
 * are strict and throw on a wrong type, a missing field or an unknown variant. The configuration
 * decoder first maps an array or object onto one table of seven pointers, then reads the fields
 * from it and hands the auth value to the method decoder, which accepts both shapes too.
 */
#include "ssh/connect_config.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "app/paths.h"

namespace brinvale::ssh {
namespace {

// A fixed set of characters, independent of the locale and fit for negative char values, unlike
// std::isspace.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Removes every leading and trailing `c`, paired or not.
std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string_view drop_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// A decimal number from 0 to 65535 with an optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value cannot overflow on long input: the largest it reaches
    // is 65535 * 10 + 9.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

[[noreturn]] void missing_field(std::string_view name) {
  throw app::DecodeError(fmt::format("missing field `{}`", name));
}

std::string decode_string(const nlohmann::json& v) {
  if (!v.is_string()) app::throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

KeyFileAuth decode_key_file(const nlohmann::json& v, const app::DecodeContext& context) {
  if (!v.is_object()) app::throw_invalid_type(v, "struct variant SshAuthMethod::KeyFile");
  context.refuse_repeated(v, {"path", "passphrase"});
  KeyFileAuth key;
  auto path = v.find("path");
  if (path == v.end()) missing_field("path");
  key.path = decode_string(*path);
  // A null passphrase counts as not given, while an empty string is kept as a passphrase.
  if (auto pass = v.find("passphrase"); pass != v.end() && !pass->is_null()) key.passphrase = decode_string(*pass);
  return key;
}

// `value` is a null pointer when the field is absent, which differs from a JSON null: Password and
// KeyFile report an absent value as missing and a null as a wrong type, whereas Agent accepts
// both.
ssh::SshAuthMethod decode_variant(const nlohmann::json& type, const nlohmann::json* value,
                                  const app::DecodeContext& context) {
  if (!type.is_string()) app::throw_invalid_type(type, "variant identifier");
  const auto& name = type.get_ref<const std::string&>();
  if (name == "Password") {
    if (value == nullptr) missing_field("value");
    return PasswordAuth{decode_string(*value)};
  }
  if (name == "KeyFile") {
    if (value == nullptr) missing_field("value");
    return decode_key_file(*value, context);
  }
  if (name == "Agent") {
    if (value != nullptr && !value->is_null()) app::throw_invalid_type(*value, "unit variant SshAuthMethod::Agent");
    return AgentAuth{};
  }
  throw app::DecodeError(fmt::format("unknown variant `{}`, expected one of `Password`, `KeyFile`, `Agent`", name));
}

}  // namespace

std::string default_term() { return "xterm-256color"; }

std::string_view auth_method_label(const SshAuthMethod& method) {
  if (std::holds_alternative<PasswordAuth>(method)) return "password";
  if (std::holds_alternative<KeyFileAuth>(method)) return "private key";
  return "SSH agent";
}

std::pair<std::string, std::uint16_t> parse_host_and_port(std::string_view text, std::uint16_t default_port) {
  text = drop_trailing_slashes(trim(text));
  if (text.starts_with("ssh://")) text = drop_trailing_slashes(text.substr(6));
  // The last @ separates the user part, so a user name may contain one itself.
  if (auto at = text.rfind('@'); at != std::string_view::npos) text = text.substr(at + 1);
  if (text.starts_with("[")) {
    // Without a closing bracket the text falls through to the colon count below.
    if (auto close = text.find(']', 1); close != std::string_view::npos) {
      std::string host(text.substr(1, close - 1));
      auto rest = text.substr(close + 1);
      std::uint16_t port = default_port;
      if (rest.starts_with(":")) port = parse_port(rest.substr(1)).value_or(default_port);
      return {std::move(host), port};
    }
  }
  // Only a single colon separates a port. More than one means a bare IPv6 address such as
  // "fe80::1", which is kept whole with the default port.
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (colons == 1) {
    auto colon = text.find(':');
    return {std::string(text.substr(0, colon)), parse_port(text.substr(colon + 1)).value_or(default_port)};
  }
  return {std::string(text), default_port};
}

// Checks that a file exists only when it has to replace a .pub path; any other path is returned
// unchecked, so opening it may still fail. `on_swap` is called before the replacement is returned
// and must not be empty.
std::filesystem::path resolve_private_key_path(std::string_view requested,
                                               const std::function<void(const std::string&)>& on_swap) {
  // Double quotes go first, then single ones, so "'key'" loses both layers while '"key"' keeps its
  // inner double quotes.
  auto text = trim_char(trim_char(trim(requested), '"'), '\'');
  if (text.empty()) throw KeyPathError("No private key path provided");
  std::filesystem::path path{std::string(text)};
  // Only the current user's home is expanded; a form like "~ann/key" stays as typed, and so does
  // the path when no home directory is known.
  if (text == "~" || text.starts_with("~/") || text.starts_with("~\\")) {
    std::filesystem::path home = app::home_dir();
    if (!home.empty()) path = text.size() == 1 ? home : home / std::string(text.substr(2));
  }
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".pub") {
    auto candidate = path;
    // Drops only the last extension: "id_rsa.pub" becomes "id_rsa", and "work.pem.pub" becomes
    // "work.pem".
    candidate.replace_extension();
    std::error_code ec;
    // The error_code overload makes an unreadable directory count as no match, so the caller gets
    // the KeyPathError below and not a filesystem exception.
    if (std::filesystem::is_regular_file(candidate, ec)) {
      on_swap(fmt::format("Selected key had .pub extension; using matching private key '{}'", candidate.string()));
      return candidate;
    }
    throw KeyPathError(fmt::format(
        "Selected file '{}' is a public key (.pub), and no matching private key was found at '{}'. Please select "
        "your private key file (without .pub).",
        path.string(), candidate.string()));
  }
  return path;
}

}  // namespace brinvale::ssh

namespace brinvale::app {

ssh::SshAuthMethod ArgDecoder<ssh::SshAuthMethod>::decode(const nlohmann::json& v, const DecodeContext& context) {
  if (v.is_array()) {
    // The array form is [type, value] and needs both elements, so the agent method is written
    // ["Agent", null] there, while an object may leave "value" out.
    if (v.size() != 2) throw DecodeError(fmt::format("invalid length {}, expected tuple struct SshAuthMethod with 2 elements", v.size()));
    return ssh::decode_variant(v[0], &v[1], context);
  }
  if (!v.is_object()) throw_invalid_type(v, "adjacently tagged enum SshAuthMethod");
  context.refuse_repeated(v, {"type", "value"});
  auto type = v.find("type");
  if (type == v.end()) ssh::missing_field("type");
  auto value = v.find("value");
  return ssh::decode_variant(*type, value == v.end() ? nullptr : &*value, context);
}

// The order of kFields is the order of the array form and fixes the indexes used below, so a new
// field has to be added in all of these places.
ssh::SshConnectConfig ArgDecoder<ssh::SshConnectConfig>::decode(const nlohmann::json& v,
                                                               const DecodeContext& context) {
  static constexpr std::string_view kFields[] = {"host", "port", "username", "auth", "cols", "rows", "term"};
  // The values in declaration order; null pointers for the ones not given.
  const nlohmann::json* given[7] = {};
  if (v.is_array()) {
    // Four elements reach as far as auth, the last required field. An array cannot skip the port,
    // since position alone names a field; only the last three may be left off.
    if (v.size() < 4 || v.size() > 7) {
      throw DecodeError(fmt::format("invalid length {}, expected struct SshConnectConfig with 7 elements", v.size()));
    }
    for (std::size_t i = 0; i < v.size(); ++i) given[i] = &v[i];
  } else if (v.is_object()) {
    context.refuse_repeated(v, {kFields[0], kFields[1], kFields[2], kFields[3], kFields[4], kFields[5], kFields[6]});
    for (std::size_t i = 0; i < 7; ++i) {
      if (auto it = v.find(kFields[i]); it != v.end()) given[i] = &*it;
    }
    // Host, username and auth. The array form needs no such check because its minimum length
    // covers them.
    for (std::size_t i : {0u, 2u, 3u}) {
      if (given[i] == nullptr) ssh::missing_field(kFields[i]);
    }
  } else {
    throw_invalid_type(v, "struct SshConnectConfig");
  }
  ssh::SshConnectConfig config;
  config.host = ssh::decode_string(*given[0]);
  // Only an absent field keeps the default set in the struct; an explicit null still goes to the
  // decoder.
  if (given[1] != nullptr) config.port = ArgDecoder<std::uint16_t>::decode(*given[1]);
  config.username = ssh::decode_string(*given[2]);
  config.auth = ArgDecoder<ssh::SshAuthMethod>::decode(*given[3], context);
  if (given[4] != nullptr) config.cols = ArgDecoder<std::uint32_t>::decode(*given[4]);
  if (given[5] != nullptr) config.rows = ArgDecoder<std::uint32_t>::decode(*given[5]);
  if (given[6] != nullptr) config.term = ssh::decode_string(*given[6]);
  return config;
}

}  // namespace brinvale::app

#pragma once

// One saved connection as the profile file and the profile commands hold it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/args.h"
#include "app/json.h"

namespace brinvale::connections {

struct SavedConnectionProfile {
  std::string id;  // also the account of its secret in the credential store
  std::string name;
  std::optional<std::string> group;
  std::string protocol = "sftp";  // "sftp", "ftp" or "ftps"; never checked here
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string auth_type = "Password";  // "Password", "KeyFile" or "Agent"; never checked here
  std::optional<std::string> key_path;
  bool has_saved_secret = false;
  std::optional<std::string> default_remote_path;
  bool allow_invalid_certs = false;
  std::uint64_t created_at = 0;  // seconds since the epoch; 0 until stamped

  bool operator==(const SavedConnectionProfile&) const = default;
};

std::string default_protocol();
std::string default_auth_type();

// All thirteen keys in their order; absent values as null.
app::Json profile_json(const SavedConnectionProfile& profile);
app::Json profiles_json(const std::vector<SavedConnectionProfile>& profiles);

}  // namespace brinvale::connections

namespace brinvale::app {

// Only "id", "host" and "username" are required; unknown keys are ignored, a known key given
// twice is refused, null is taken only for "group", "key_path" and "default_remote_path".
template <>
struct ArgDecoder<connections::SavedConnectionProfile> {
  static connections::SavedConnectionProfile decode(const nlohmann::json& v, const DecodeContext& context);
};

template <>
struct ArgDecoder<std::vector<connections::SavedConnectionProfile>> {
  static std::vector<connections::SavedConnectionProfile> decode(const nlohmann::json& v,
                                                                 const DecodeContext& context);
};

}  // namespace brinvale::app

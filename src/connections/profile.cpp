/*
 * Turns saved connections into JSON and back. Writing gives a record its full set of keys; reading
 * starts from a default-constructed profile and overwrites the fields that are present, so a short
 * record is filled up with defaults. The list forms apply the single-record forms item by item.
 * The secret itself has no place in a record, which tells only whether one is saved.
 */
#include "connections/profile.h"
#include "app/json.h"

#include <fmt/format.h>

namespace brinvale::connections {

// Repeats the member initialiser of protocol, as the next function does for auth_type; each pair
// must change together.
std::string default_protocol() { return "sftp"; }
std::string default_auth_type() { return "Password"; }

// A new field needs a line here and a higher count below, and in decode both an entry in the key
// list and a read_field call.
app::Json profile_json(const SavedConnectionProfile& p) {
  app::Json out;
  app::make_object(out, 13);
  out["id"] = p.id;
  out["name"] = p.name;
  out["group"] = app::value_or_null(p.group);
  out["protocol"] = p.protocol;
  out["host"] = p.host;
  out["port"] = p.port;
  out["username"] = p.username;
  out["auth_type"] = p.auth_type;
  out["key_path"] = app::value_or_null(p.key_path);
  out["has_saved_secret"] = p.has_saved_secret;
  out["default_remote_path"] = app::value_or_null(p.default_remote_path);
  out["allow_invalid_certs"] = p.allow_invalid_certs;
  out["created_at"] = p.created_at;
  return out;
}

app::Json profiles_json(const std::vector<SavedConnectionProfile>& profiles) {
  app::Json out = app::Json::array();
  for (const auto& profile : profiles) out.push_back(profile_json(profile));
  return out;
}

}  // namespace brinvale::connections

namespace brinvale::app {
namespace {

using connections::SavedConnectionProfile;

template <class T>
void read_field(const nlohmann::json& record, const char* key, T& field) {
  // An absent key keeps the field's default: a record without "port" gives 22.
  auto it = record.find(key);
  if (it == record.end()) return;
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (it->is_null()) return;
    field = ArgDecoder<std::string>::decode(*it);
  } else {
    field = ArgDecoder<T>::decode(*it);
  }
}

void require(const nlohmann::json& record, const char* key) {
  if (!record.contains(key)) throw DecodeError(fmt::format("missing field `{}`", key));
}

}  // namespace

SavedConnectionProfile ArgDecoder<SavedConnectionProfile>::decode(const nlohmann::json& v,
                                                                  const DecodeContext& context) {
  if (!v.is_object()) throw_invalid_type(v, "struct SavedConnectionProfile");
  context.refuse_repeated(v, {"id", "name", "group", "protocol", "host", "port", "username", "auth_type", "key_path",
                              "has_saved_secret", "default_remote_path", "allow_invalid_certs", "created_at"});
  SavedConnectionProfile p;
  read_field(v, "id", p.id);
  read_field(v, "name", p.name);
  read_field(v, "group", p.group);
  read_field(v, "protocol", p.protocol);
  read_field(v, "host", p.host);
  read_field(v, "port", p.port);
  read_field(v, "username", p.username);
  read_field(v, "auth_type", p.auth_type);
  read_field(v, "key_path", p.key_path);
  read_field(v, "has_saved_secret", p.has_saved_secret);
  read_field(v, "default_remote_path", p.default_remote_path);
  read_field(v, "allow_invalid_certs", p.allow_invalid_certs);
  read_field(v, "created_at", p.created_at);
  // Tested after the fields are decoded, so a wrong type is reported before a missing key.
  // Presence is enough here: an empty host passes.
  for (const char* key : {"id", "host", "username"}) require(v, key);
  return p;
}

std::vector<SavedConnectionProfile> ArgDecoder<std::vector<SavedConnectionProfile>>::decode(
    const nlohmann::json& v, const DecodeContext& context) {
  if (!v.is_array()) throw_invalid_type(v, "a sequence");
  std::vector<SavedConnectionProfile> out;
  out.reserve(v.size());
  // One record that fails to decode fails the whole list.
  for (const auto& item : v) out.push_back(ArgDecoder<SavedConnectionProfile>::decode(item, context));
  return out;
}

}  // namespace brinvale::app

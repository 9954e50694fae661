/*
 * Turns a call's JSON payload into typed parameters and words the refusals. Args::lookup finds the
 * value, then a decoder checks its JSON type before reading it and throws DecodeError on a
 * mismatch. The Args::decode template catches that and hands the message to Args::fail, which adds
 * the key and command and throws ArgError. DecodeContext handles repeated keys from a separate
 * list, since a parsed object holds each key once.
 */
#include "app/args.h"

#include <algorithm>

#include <fmt/format.h>

namespace brinvale::app {

std::string describe_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case nlohmann::json::value_t::string:
      // dump() adds the quotes and escapes, so a quote or newline in the value stays readable in
      // the message.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

void throw_invalid_type(const nlohmann::json& found, std::string_view expected) {
  throw DecodeError(fmt::format("invalid type: {}, expected {}", describe_json(found), expected));
}

void DecodeContext::refuse_repeated(const nlohmann::json& object, std::initializer_list<std::string_view> fields) const {
  if (root_ == nullptr) return;
  for (const RepeatedKey& repeated : *repeated_) {
    if (std::find(fields.begin(), fields.end(), repeated.key) == fields.end()) continue;
    nlohmann::json::json_pointer place;
    for (const std::string& token : repeated.object) place /= token;
    // The same field name may be repeated in another object, so the place must lead to this very
    // object. Addresses are compared, not contents: a copy of the object would never match.
    // contains() comes first because at() throws on a missing place.
    if (!root_->contains(place) || &root_->at(place) != &object) continue;
    throw DecodeError(fmt::format("duplicate field `{}`", repeated.key));
  }
}

std::string ArgDecoder<std::string>::decode(const nlohmann::json& v) {
  if (!v.is_string()) throw_invalid_type(v, "a string");
  return v.get<std::string>();
}

bool ArgDecoder<bool>::decode(const nlohmann::json& v) {
  if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
  return v.get<bool>();
}

std::uint64_t decode_unsigned(const nlohmann::json& v, std::uint64_t max, std::string_view expected) {
  if (v.is_number_integer()) {  // signed or unsigned storage
    // The sign is checked before the unsigned read, which would turn -1 into a huge number. With
    // max 255, 300 is refused as an invalid value, while 5.0 is a float and falls through to the
    // invalid type error.
    if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) {
      throw DecodeError(fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), expected));
    }
    auto n = v.get<std::uint64_t>();
    if (n > max) throw DecodeError(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    return n;
  }
  throw_invalid_type(v, expected);
}

ChannelRef ArgDecoder<ChannelRef>::decode(const nlohmann::json& v) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    // The size must exceed the prefix, so an empty id is refused; "__CHANNEL__:7" gives id "7".
    if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
      return ChannelRef{text.substr(prefix.size())};
    }
    throw DecodeError(fmt::format("invalid value: string {}, expected a channel reference", v.dump()));
  }
  throw_invalid_type(v, "a channel reference");
}

const nlohmann::json* Args::lookup(std::string_view key) const {
  if (std::holds_alternative<Bytes>(payload_)) {
    fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                          key));
  }
  const auto& object = std::get<nlohmann::json>(payload_);
  // A payload that is not an object counts as having no keys: required() fails, optional() gives
  // nullopt.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

void Args::refuse_repeated_key(const RepeatedKey& repeated) const {
  // For {"a":{"b":1,"b":2}} the path is ["a"], so `a` is the argument blamed and `b` the duplicate
  // field.
  fail(repeated.object.empty() ? repeated.key : repeated.object.front(),
       fmt::format("duplicate field `{}`", repeated.key));
}

void Args::fail(std::string_view key, const std::string& message) const {
  throw ArgError(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, message));
}

}  // namespace brinvale::app

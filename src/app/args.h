#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_call.h"
#include "base/text_error.h"
#include "base/user_error.h"

namespace brinvale::app {

// A value that could not be decoded into the type a parameter declares. The message
// says what was found and what was expected, e.g. "invalid type: integer `5`, expected a string".
class DecodeError : public TextError {
 public:
  using TextError::TextError;
};

// A failed argument: its message is the full text the call is answered with.
class ArgError : public UserError {
 public:
  using UserError::UserError;
};

// Describes a JSON value the way decoding errors name it: "integer `5`", "string \"a\"", "map".
std::string describe_json(const nlohmann::json& value);
[[noreturn]] void throw_invalid_type(const nlohmann::json& found, std::string_view expected);

// What a decoder can learn of a file's text beyond the parsed value: the keys that an object
// of it gave more than once. Decoders of records that refuse a repeated field take it as a
// second argument. (A request reaches no decoder with a repeated key: the dispatcher refuses
// the call first, and Args hands over an empty context.)
class DecodeContext {
 public:
  DecodeContext() = default;  // nothing repeated
  // `root`: the value the places of `repeated` start from. Both must outlive the context.
  DecodeContext(const nlohmann::json& root, const RepeatedKeys& repeated) : root_(&root), repeated_(&repeated) {}

  // Throws DecodeError "duplicate field `{}`" naming the first of `fields` that `object`, a
  // value inside the root, was given more than once.
  void refuse_repeated(const nlohmann::json& object, std::initializer_list<std::string_view> fields) const;

 private:
  const nlohmann::json* root_ = nullptr;
  const RepeatedKeys* repeated_ = nullptr;
};

// Decoders turn a present JSON value into a parameter type and refuse null and every other
// JSON type they do not take. Records of later areas add their own specialisations beside their types.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static std::string decode(const nlohmann::json& v);
};

template <>
struct ArgDecoder<bool> {
  static bool decode(const nlohmann::json& v);
};

// Unsigned integers of a declared width: negative or too large values are refused.
std::uint64_t decode_unsigned(const nlohmann::json& v, std::uint64_t max, std::string_view expected);

template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>)
struct ArgDecoder<T> {
  static T decode(const nlohmann::json& v) {
    constexpr std::string_view name = sizeof(T) == 1   ? "u8"
                                      : sizeof(T) == 2 ? "u16"
                                      : sizeof(T) == 4 ? "u32"
                                                       : "u64";
    return static_cast<T>(decode_unsigned(v, std::numeric_limits<T>::max(), name));
  }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
  static std::vector<T> decode(const nlohmann::json& v) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(ArgDecoder<T>::decode(item));
    return out;
  }
};

// A streaming channel the page created and passed under a key ("__CHANNEL__:<id>").
struct ChannelRef {
  std::string id;
};

template <>
struct ArgDecoder<ChannelRef> {
  static ChannelRef decode(const nlohmann::json& v);
};

// Reads the keyed parameters of one call. Commands read their parameters in their declared
// order; the first failure throws ArgError with the text the call is answered with.
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  // Fails the call for a key that the request's text gave twice inside the payload (placed
  // from the payload), as "invalid args `{parameter}` for command `{}`: duplicate field `{}`",
  // the parameter being the key the repeat stands in (or the repeated key itself).
  [[noreturn]] void refuse_repeated_key(const RepeatedKey& repeated) const;

  // A missing key fails with the "missing required key" text; a null value reaches the
  // decoder, which refuses it as a value of the wrong type.
  template <class T>
  T required(std::string_view key) const {
    const nlohmann::json* v = lookup(key);
    if (v == nullptr) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return decode<T>(key, *v);
  }

  // A missing key and a null value both make the parameter absent.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const nlohmann::json* v = lookup(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return decode<T>(key, *v);
  }

  std::string_view command() const { return command_; }

 private:
  // The value under the key, or nullptr when the key is missing. A bytes payload fails
  // every keyed parameter.
  const nlohmann::json* lookup(std::string_view key) const;

  template <class T>
  T decode(std::string_view key, const nlohmann::json& v) const {
    try {
      if constexpr (requires(const DecodeContext& context) { ArgDecoder<T>::decode(v, context); }) {
        // The call has no repeated key (the dispatcher refused it before): nothing to refuse.
        return ArgDecoder<T>::decode(v, DecodeContext());
      } else {
        return ArgDecoder<T>::decode(v);
      }
    } catch (const DecodeError& e) {
      fail(key, e.what());
    }
  }

  [[noreturn]] void fail(std::string_view key, const std::string& message) const;

  std::string_view command_;
  const Payload& payload_;
};

}  // namespace brinvale::app

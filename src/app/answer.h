#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/json.h"

namespace brinvale::app {

using Bytes = std::vector<std::uint8_t>;

// What a command answers: a JSON value (null for "nothing"), raw bytes, or an error text.
class Answer {
 public:
  static Answer value(Json v) { return Answer(std::move(v)); }
  // A plain nlohmann::json has already sorted its keys: answers are built as Json.
  template <std::same_as<nlohmann::json> Plain>
  static Answer value(const Plain&) = delete;
  static Answer null() { return Answer(Json()); }
  static Answer bytes(Bytes b) { return Answer(std::move(b)); }
  static Answer error(std::string message) { return Answer(Error{std::move(message)}); }

  bool is_value() const { return std::holds_alternative<Json>(content_); }
  bool is_bytes() const { return std::holds_alternative<Bytes>(content_); }
  bool is_error() const { return std::holds_alternative<Error>(content_); }

  const Json& json_value() const { return std::get<Json>(content_); }
  const Bytes& bytes_value() const { return std::get<Bytes>(content_); }
  const std::string& error_message() const { return std::get<Error>(content_).message; }

 private:
  struct Error {
    std::string message;
  };
  explicit Answer(Json v) : content_(std::move(v)) {}
  explicit Answer(Bytes b) : content_(std::move(b)) {}
  explicit Answer(Error e) : content_(std::move(e)) {}

  std::variant<Json, Bytes, Error> content_;
};

}  // namespace brinvale::app

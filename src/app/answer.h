#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "app/json.h"
#include "base/text_error.h"

namespace brinvale::app {

using Bytes = std::vector<std::uint8_t>;

// What a command answers: a JSON value (null for "nothing"), raw bytes, or an error text. A
// value may come already written as JSON text (see app/json_text.h), for answers too big to
// be held both as a tree and as text.
class Answer {
 public:
  static Answer value(Json v) { return Answer(std::move(v)); }
  static Answer json_text(std::string text) { return Answer(Text{std::move(text)}); }
  // A plain nlohmann::json has already sorted its keys: answers are built as Json.
  template <std::same_as<nlohmann::json> Plain>
  static Answer value(const Plain&) = delete;
  static Answer null() { return Answer(Json()); }
  static Answer bytes(Bytes b) { return Answer(std::move(b)); }
  // A NUL in the text is spelled \u0000, as in the texts of exceptions (base/text_error.h).
  static Answer error(std::string message) { return Answer(Error{whole_text(message)}); }

  bool is_value() const { return std::holds_alternative<Json>(content_) || std::holds_alternative<Text>(content_); }
  bool is_bytes() const { return std::holds_alternative<Bytes>(content_); }
  bool is_error() const { return std::holds_alternative<Error>(content_); }

  // The value as a tree (a value written as text is read back).
  Json json_value() const;
  // The value's JSON text, taken out of the answer (written out now for a tree).
  std::string take_json_text();
  const Bytes& bytes_value() const { return std::get<Bytes>(content_); }
  const std::string& error_message() const { return std::get<Error>(content_).message; }

 private:
  struct Error {
    std::string message;
  };
  struct Text {
    std::string json;
  };
  explicit Answer(Json v) : content_(std::move(v)) {}
  explicit Answer(Bytes b) : content_(std::move(b)) {}
  explicit Answer(Error e) : content_(std::move(e)) {}
  explicit Answer(Text t) : content_(std::move(t)) {}

  std::variant<Json, Bytes, Error, Text> content_;
};

}  // namespace brinvale::app

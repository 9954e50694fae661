#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace brinvale::app {

using Bytes = std::vector<std::uint8_t>;

// What a command answers: a JSON value (null for "nothing"), raw bytes, or an error text.
class Answer {
 public:
  static Answer value(nlohmann::json v) { return Answer(std::move(v)); }
  static Answer null() { return Answer(nlohmann::json()); }
  static Answer bytes(Bytes b) { return Answer(std::move(b)); }
  static Answer error(std::string message) { return Answer(Error{std::move(message)}); }

  bool is_value() const { return std::holds_alternative<nlohmann::json>(content_); }
  bool is_bytes() const { return std::holds_alternative<Bytes>(content_); }
  bool is_error() const { return std::holds_alternative<Error>(content_); }

  const nlohmann::json& json_value() const { return std::get<nlohmann::json>(content_); }
  const Bytes& bytes_value() const { return std::get<Bytes>(content_); }
  const std::string& error_message() const { return std::get<Error>(content_).message; }

 private:
  struct Error {
    std::string message;
  };
  explicit Answer(nlohmann::json v) : content_(std::move(v)) {}
  explicit Answer(Bytes b) : content_(std::move(b)) {}
  explicit Answer(Error e) : content_(std::move(e)) {}

  std::variant<nlohmann::json, Bytes, Error> content_;
};

}  // namespace brinvale::app

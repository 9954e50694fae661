#pragma once

// Values in the debugging form the log lines show them in: texts in double quotes with their
// special characters escaped, optionals as None or Some(...), results as Ok(()) or Err("...").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvale {

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);

// An optional value: None, Some("text"), Some(42) or Some(true).
std::string debug_optional(const std::optional<std::string>& value);
std::string debug_optional(const std::optional<std::uint64_t>& value);
std::string debug_optional(const std::optional<bool>& value);

// The result of a call that answers nothing or an error text: Ok(()) or Err("text").
std::string debug_result(const std::optional<std::string>& error);

}  // namespace brinvale

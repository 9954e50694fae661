/*
 * Builds the texts for log lines; the optional and result forms pass strings through debug_quoted,
 * so a quote or line break inside a value cannot end it early.
 */
#include "base/debug_text.h"

#include <fmt/format.h>

namespace brinvale {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // As unsigned char, bytes from 0x80 up stay above the control test and UTF-8 passes unchanged;
  // as negative chars they would count as below 0x20.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string debug_optional(const std::optional<std::string>& value) {
  return value ? fmt::format("Some({})", debug_quoted(*value)) : "None";
}

std::string debug_optional(const std::optional<std::uint64_t>& value) {
  return value ? fmt::format("Some({})", *value) : "None";
}

std::string debug_optional(const std::optional<bool>& value) {
  return value ? fmt::format("Some({})", *value) : "None";
}

std::string debug_result(const std::optional<std::string>& error) {
  return error ? fmt::format("Err({})", debug_quoted(*error)) : "Ok(())";
}

}  // namespace brinvale

/*
 * Quotes text for a POSIX shell; single_quoted checks for NUL, then wraps the escaped form.
 */
#include "base/shell_quote.h"

namespace brinvale {

std::string escape_single_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's ends up as 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> single_quoted(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return "'" + escape_single_quotes(text) + "'";
}

}  // namespace brinvale

/*
 * Copies text byte by byte, so three bytes with a NUL in the middle become eight.
 */
#include "base/text_error.h"

namespace brinvale {

std::string whole_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      out += "\\u0000";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace brinvale

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brinvale {

// The text as an exception can carry it whole: what() is a C string, which ends at the first
// NUL, so each NUL is spelled as the six characters \u0000 (as JSON writes it).
std::string whole_text(std::string_view text);

// An exception whose what() keeps all of its text (see whole_text). The exceptions of ours
// that carry outside text (a path, a name, an address, a server's reply) are these.
class TextError : public std::runtime_error {
 public:
  explicit TextError(const std::string& text) : std::runtime_error(whole_text(text)) {}
  explicit TextError(const char* text) : std::runtime_error(text) {}
};

}  // namespace brinvale

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text helpers shared by every part that turns bytes from disks, servers and
// programs into text.
namespace brinvale {

// What starts at byte `i`: a well-formed sequence (`valid`, its `length` and `code_point`),
// or a malformed one, whose `length` is the longest broken start of a sequence or one
// stray byte (at least 1). Overlong forms, surrogates and code points past U+10FFFF are
// malformed.
struct Utf8Step {
  std::size_t length;
  bool valid;
  char32_t code_point;
};
Utf8Step utf8_step_at(std::string_view bytes, std::size_t i) noexcept;

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes as UTF-8 text: each malformed sequence becomes U+FFFD, the rest is kept.
std::string to_utf8_lossy(std::string_view bytes);

// The length of the well-formed sequence at `i` with its code point in `cp`, or 0.
inline std::size_t decode_utf8_at(std::string_view text, std::size_t i, char32_t& cp) noexcept {
  const Utf8Step step = utf8_step_at(text, i);
  if (!step.valid) return 0;
  cp = step.code_point;
  return step.length;
}

// Appends the code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(char32_t cp, std::string& out);

}  // namespace brinvale

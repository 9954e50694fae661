/*
 * Recognises white space by matching UTF-8 byte patterns, without decoding code points. The
 * forward test gives a length, and the backward searches try it at 1, 2 and 3 bytes before the
 * end. The trimmed results are views into the caller's text and must not outlive it.
 */
#include "base/white_space.h"

namespace brinvale {
namespace {

unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

}  // namespace

std::size_t white_space_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  const unsigned char c = byte_at(text, i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  const std::size_t left = text.size() - i;
  if (c == 0xC2 && left >= 2) {
    const unsigned char d = byte_at(text, i + 1);
    return (d == 0x85 || d == 0xA0) ? 2 : 0;
  }
  // From here on two more bytes are read, so a shorter tail has to leave first.
  if (left < 3) return 0;
  const unsigned char d = byte_at(text, i + 1);
  const unsigned char e = byte_at(text, i + 2);
  if (c == 0xE1) return (d == 0x9A && e == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE3) return (d == 0x80 && e == 0x80) ? 3 : 0;  // U+3000
  if (c == 0xE2 && d == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF) ? 3 : 0;
  }
  if (c == 0xE2 && d == 0x81) return e == 0x9F ? 3 : 0;  // U+205F
  return 0;
}

bool white_space_ends_at(std::string_view text, std::size_t i) {
  for (std::size_t n = 1; n <= 3 && n <= i; ++n) {
    // The length must equal `n`, so that the character ends exactly at `i`: after C2 A0, n = 1
    // finds nothing and n = 2 matches.
    if (white_space_at(text, i - n) == n) return true;
  }
  return false;
}

std::string_view trim_white_space_start(std::string_view text) {
  while (std::size_t n = white_space_at(text, 0)) text.remove_prefix(n);
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_start(text);
  // Each pass drops one character; an emptied text leaves `cut` at 0 and ends the loop.
  for (;;) {
    std::size_t cut = 0;
    for (std::size_t n = 1; n <= 3 && n <= text.size() && cut == 0; ++n) {
      if (white_space_at(text, text.size() - n) == n) cut = n;
    }
    if (cut == 0) return text;
    text.remove_suffix(cut);
  }
}

}  // namespace brinvale

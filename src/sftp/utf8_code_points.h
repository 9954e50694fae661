#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Code points in UTF-8 text, for the listing order and the decoders of program output.
namespace brinvale::sftp {

// The length of the well-formed UTF-8 sequence at `i` with its code point in `cp`, or 0
// when the bytes there are none (stray, truncated, overlong, a surrogate, above U+10FFFF).
std::size_t decode_utf8_at(std::string_view text, std::size_t i, char32_t& cp);

// Appends the code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(char32_t cp, std::string& out);

}  // namespace brinvale::sftp

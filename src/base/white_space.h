#pragma once

#include <cstddef>
#include <string_view>

// Unicode white space in UTF-8 text: the ASCII blanks and controls U+0009..U+000D, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
namespace brinvale {

// The length in bytes of the white-space character at `i`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t i);

// Whether a white-space character ends right before byte `i`.
bool white_space_ends_at(std::string_view text, std::size_t i);

std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace brinvale

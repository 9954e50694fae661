#pragma once

#include <string_view>

namespace brinvale::state {

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no truncated or
// overlong sequences, no UTF-16 surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace brinvale::state

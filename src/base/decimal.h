#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brinvale {

// A whole number as a server's tools print it: decimal digits only, optionally after one
// "+", within 64 bits. Nothing for an empty text, any other character, or a larger value.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace brinvale

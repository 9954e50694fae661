#pragma once

#include <cstddef>
#include <string_view>

namespace brinvale::app {

// How deep arrays and objects may nest in a request, counting the request itself. The
// commands need a few levels; copying, comparing and writing out JSON values recurse once
// per level, so a value nested tens of thousands deep would overflow the stack.
inline constexpr std::size_t kMaxRequestNesting = 128;

// True when arrays and objects nest deeper than kMaxRequestNesting in the text, found before
// any value is built; the request is then refused like text that is not JSON.
bool request_nests_too_deep(std::string_view text);

}  // namespace brinvale::app

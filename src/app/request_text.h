#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brinvale::app {

// How deep arrays and objects may nest in a request, counting the request itself. The
// commands need a few levels; copying, comparing and writing out JSON values recurse once
// per level, so a value nested tens of thousands deep would overflow the stack.
inline constexpr std::size_t kMaxRequestNesting = 128;

// The request's JSON value, or a discarded value when the text is not JSON or nests
// deeper than kMaxRequestNesting (found before any value is built).
nlohmann::json parse_request_text(std::string_view text);

}  // namespace brinvale::app

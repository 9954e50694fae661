#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// ASCII-only letter case, as host ids and the config reader compare names.
namespace brinvale {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

}  // namespace brinvale

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace brinvale {

// Hashes std::string, std::string_view and string literals alike, so that a lookup with
// a view neither builds nor allocates a std::string.
struct StringHash {
  using is_transparent = void;

  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// A set and a map keyed by strings that accept std::string_view in find / contains / count.
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

template <typename Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

}  // namespace brinvale

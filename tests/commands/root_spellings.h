#pragma once

#include <string>
#include <vector>

namespace brinvale::testing {

// Spellings of "/", and of the current folder or one above it, whose lexical form the
// deletions refuse; inside a jail each of them names the jail's root.
inline const std::vector<std::string>& root_spellings() {
  static const std::vector<std::string> spellings = {
      "/", "//", "/.", "//.", "/./", "/..", "/../..", "/tmp/..", "/data/..", "/data/keep/../..", "/data/./../",
      ".", "..", "./..", "data/../..",
  };
  return spellings;
}

}  // namespace brinvale::testing

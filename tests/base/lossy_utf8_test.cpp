// Turning bytes into UTF-8 text for paths that are not UTF-8.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brinvale {
namespace {

TEST(LossyUtf8Test, ReplacesEachMalformedSequenceOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe2\x82", "\xef\xbf\xbd"},                        // a cut-short sequence is one replacement
      {"\xe2\x82(", "\xef\xbf\xbd("},
      {"\xc3\xc3\xa9", "\xef\xbf\xbd\xc3\xa9"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate: three stray bytes
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(to_utf8_lossy(bytes), text);
  }
}

}  // namespace
}  // namespace brinvale

/*
 * Feeds raw request paths to request_key and compares each result byte for byte with the expected
 * asset key. The query or fragment is cut before a trailing slash is dropped and before escapes
 * are decoded, so "/docs/?x" gives "/docs" while "/what%3F.txt" keeps its decoded question mark.
 * An empty result becomes the index page.
 */
#include "platform/assets/request_key.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace brinvale::platform::assets {
namespace {

struct KeyCase {
  const char* name;
  std::string path;
  std::string key;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class RequestKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RequestKey, NamesTheKey) { EXPECT_EQ(request_key(GetParam().path), GetParam().key); }

// Bytes that are not valid UTF-8 turn into U+FFFD (EF BF BD): the cut-off sequence %E2%82 gives
// one, while the surrogate %ED%A0%80 gives three, one per byte. The literal before "b" is split
// because b is a hex digit and would otherwise be read as part of the \xBD escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestKey,
    ::testing::Values(
        KeyCase{"Empty", "", "/index.html"},
        KeyCase{"Root", "/", "/index.html"},
        KeyCase{"RootWithQuery", "/?page=2", "/index.html"},
        KeyCase{"Plain", "/404", "/404"},
        KeyCase{"OneTrailingSlashDropped", "/_nuxt/", "/_nuxt"},
        KeyCase{"OnlyOneTrailingSlashDropped", "/a//", "/a/"},
        KeyCase{"QueryAndFragment", "/icons/128x128%402x.png?x#y", "/icons/128x128@2x.png"},
        KeyCase{"FragmentBeforeQuestionMark", "/a.js#frag?not-a-query", "/a.js"},
        KeyCase{"SlashBeforeQueryDropped", "/docs/?x", "/docs"},
        KeyCase{"EncodedQuestionMarkKept", "/what%3F.txt", "/what?.txt"},
        KeyCase{"EncodedSlashDecoded", "/a%2Fb", "/a/b"},
        KeyCase{"LowerCaseHex", "/%e2%82%ac.txt", "/\xE2\x82\xAC.txt"},
        KeyCase{"BadEscapeKept", "/100%.txt", "/100%.txt"},
        KeyCase{"TruncatedEscapeKept", "/a%4", "/a%4"},
        KeyCase{"NoLeadingSlash", "index.html", "/index.html"},
        KeyCase{"CaseKept", "/INDEX.HTML", "/INDEX.HTML"},
        KeyCase{"InvalidByteReplaced", "/a%FFb", "/a\xEF\xBF\xBD" "b"},
        KeyCase{"TruncatedSequenceIsOneReplacement", "/%E2%82x", "/\xEF\xBF\xBDx"},
        KeyCase{"SurrogateReplacedPerByte", "/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        KeyCase{"OverlongReplacedPerByte", "/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},
        KeyCase{"FourByteKept", "/%F0%9F%98%80", "/\xF0\x9F\x98\x80"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace brinvale::platform::assets

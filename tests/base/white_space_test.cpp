// Unicode white space as the config reader and host ids trim it.
#include "base/white_space.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brinvale {
namespace {

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceAndKeepsNeighbouringCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \t\r\n\v\fa b\t ", "a b"},
      {"\xc2\xa0x\xc2\x85", "x"},                    // U+00A0, U+0085
      {"\xe2\x80\x80\xe2\x80\x8ax\xe2\x80\xaf", "x"},  // U+2000, U+200A, U+202F
      {"\xe2\x80\xa8\xe2\x80\xa9x\xe2\x81\x9f", "x"},  // U+2028, U+2029, U+205F
      {"\xe1\x9a\x80x\xe3\x80\x80", "x"},            // U+1680, U+3000
      {"\xe2\x80\x8b" "x\xe2\x80\xb0", "\xe2\x80\x8b" "x\xe2\x80\xb0"},  // U+200B and U+2030 are not
      {"\xc2\xa9", "\xc2\xa9"},                      // U+00A9 is not
      {"\xc2", "\xc2"},                              // a cut-short sequence is not
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(trim_white_space(text), trimmed);
  }
  EXPECT_EQ(trim_white_space_start("\xe3\x80\x80 a "), "a ");
}

TEST(WhiteSpaceTest, FindsWhiteSpaceEndingBeforeAPosition) {
  const std::string text = "a\xe3\x80\x80#b #c#";
  EXPECT_FALSE(white_space_ends_at(text, 0));
  EXPECT_TRUE(white_space_ends_at(text, 4));   // after U+3000
  EXPECT_FALSE(white_space_ends_at(text, 5));  // after '#'
  EXPECT_TRUE(white_space_ends_at(text, 7));   // after ' '
  EXPECT_FALSE(white_space_ends_at(text, 9));
}

}  // namespace
}  // namespace brinvale

/*
 * Checks is_valid_utf8 with a table of byte strings, each with the expected answer and a
 * description. The cases sit on both sides of the encoding's limits, so a check that only matched
 * lead and continuation bytes would fail.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace brinvale {
namespace {

TEST(Utf8Test, TellsWellFormedFromMalformedBytes) {
  struct Case {
    std::string bytes;
    bool valid;
    // Printed on failure in place of the bytes, which may not be displayable.
    const char* what;
  };
  // The overlong rows ending in AF all encode U+002F, "/", in more bytes than it needs. F4 90 80
  // 80 would be U+110000, one past the last code point.
  const Case cases[] = {
      {"", true, "empty"},
      {"ext-1234abcd", true, "ASCII"},
      {std::string("a\0b", 3), true, "NUL is a code point"},
      {"\xc3\xa9", true, "two bytes (U+00E9)"},
      {"\xe2\x82\xac", true, "three bytes (U+20AC)"},
      {"\xf0\x9f\x98\x80", true, "four bytes (U+1F600)"},
      {"\xed\x9f\xbf", true, "U+D7FF, just below the surrogates"},
      {"\xee\x80\x80", true, "U+E000, just above the surrogates"},
      {"\xf4\x8f\xbf\xbf", true, "U+10FFFF, the last code point"},
      {"\x80", false, "stray continuation byte"},
      {"\xc3", false, "truncated two-byte sequence"},
      {"\xe2\x82", false, "truncated three-byte sequence"},
      {"\xf0\x9f\x98", false, "truncated four-byte sequence"},
      {"\xc3(", false, "lead followed by ASCII"},
      {"\xe2\x28\xa1", false, "bad second byte of three"},
      {"\xe2\x82\x28", false, "bad third byte of three"},
      {"\xc0\xaf", false, "overlong two bytes"},
      {"\xc1\xbf", false, "overlong two bytes (C1)"},
      {"\xe0\x80\xaf", false, "overlong three bytes"},
      {"\xf0\x80\x80\xaf", false, "overlong four bytes"},
      {"\xed\xa0\x80", false, "UTF-16 surrogate U+D800"},
      {"\xf4\x90\x80\x80", false, "above U+10FFFF"},
      {"\xf5\x80\x80\x80", false, "lead F5"},
      {"\xff", false, "byte FF"},
      {"ok\xc3\xa9ok\xff", false, "malformed after valid text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace brinvale

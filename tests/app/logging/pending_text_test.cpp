/*
 * Checks a buffer of text that is capped in bytes but drops whole records, oldest first, and can
 * be emptied from the front in parts. The remaining text is compared after a series of such steps.
 */
#include "app/logging/pending_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace brinvale::app::logging {
namespace {

struct CapCase {
  const char* name;
  std::uint64_t cap;
  std::vector<std::string> lines;
  std::string expected;
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class PendingTextCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(PendingTextCap, KeepsTheNewestWholeLinesWithinTheCap) {
  const CapCase& c = GetParam();
  PendingText pending(c.cap);
  for (const auto& line : c.lines) pending.add(line);
  EXPECT_EQ(pending.text(), c.expected);
}

// A record counts as one unit whatever breaks it contains. In the 9-byte case the three short
// lines take 6 bytes and the long one 7: 13 is too much, 11 after the first drop still is, and 9
// fits. The newest record is kept even when it alone exceeds the cap.
INSTANTIATE_TEST_SUITE_P(
    Cases, PendingTextCap,
    ::testing::Values(
        CapCase{"AllFit", 10, {"ab\n", "cd\n"}, "ab\ncd\n"},
        CapCase{"ExactlyTheCapIsKept", 6, {"ab\n", "cd\n"}, "ab\ncd\n"},
        CapCase{"OldestGoesFirst", 6, {"ab\n", "cd\n", "ef\n"}, "cd\nef\n"},
        CapCase{"AsManyAsNeededGo", 9, {"a\n", "b\n", "c\n", "dddddd\n"}, "c\ndddddd\n"},
        CapCase{"LineLongerThanTheCapIsKeptAlone", 4, {"ab\n", "cdefgh\n"}, "cdefgh\n"},
        CapCase{"LineLongerThanTheCapIsReplacedWhole", 4, {"cdefgh\n", "ab\n"}, "ab\n"},
        CapCase{"RecordWithLineBreaksGoesWhole", 8, {"a\nb\nc\n", "d\n", "e\n"}, "d\ne\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(PendingText, ConsumedBytesLeaveTheRestOfACutLineAsAShorterLine) {
  PendingText pending(7);
  pending.add("abc\n");
  pending.add("de\n");
  pending.consume(2);
  EXPECT_EQ(pending.text(), "c\nde\n");

  // "c\n" now counts as two bytes: dropping it makes room, and nothing else goes.
  pending.add("fg\n");
  EXPECT_EQ(pending.text(), "de\nfg\n");

  // Six bytes are all there is, and the emptied buffer must still take new text.
  pending.consume(6);
  EXPECT_TRUE(pending.empty());
  pending.add("h\n");
  EXPECT_EQ(pending.text(), "h\n");
}

}  // namespace
}  // namespace brinvale::app::logging

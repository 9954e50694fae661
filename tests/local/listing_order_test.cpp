// The listing order shared by every listing: folders first, lower-cased names as bytes,
// shorter first on a common prefix, stable for names equal after lower-casing.
#include "base/listing_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinvale {
namespace {

// Sorts small lists of items and compares the resulting names, then checks the pair comparison and
// the sort key behind that order directly. The items carry a name and a folder flag, which the
// shared sort reads.
struct Item {
  std::string name;
  bool is_dir = false;
  int read_order = 0;
};

// Takes the items by value, so the table row stays as read. Folders get a "/" in the result, which
// lets "a/" and "A" be told apart in one list.
std::vector<std::string> sorted_names(std::vector<Item> items) {
  for (std::size_t i = 0; i < items.size(); ++i) items[i].read_order = static_cast<int>(i);
  sort_in_listing_order(items);
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name + (item.is_dir ? "/" : ""));
  return names;
}

// Bytes decide, not numbers or alphabets: "file10" comes before "file9" because "1" is below "9",
// and "zeta" comes before names whose first byte is 0xC3.
TEST(ListingOrderTest, SortsTheExamplesOfEveryListing) {
  const struct {
    const char* title;
    std::vector<Item> read;
    std::vector<std::string> expected;
  } cases[] = {
      {"case only differs, read order kept", {{"b"}, {"A"}, {"a"}, {"B"}}, {"A", "a", "b", "B"}},
      {"folders first", {{"a"}, {"z", true}, {"y", true}}, {"y/", "z/", "a"}},
      {"mixed", {{"B", true}, {"c"}, {"a", true}, {"A"}}, {"a/", "B/", "A", "c"}},
      {"numbers as bytes", {{"file9"}, {"file10"}, {"file1"}}, {"file1", "file10", "file9"}},
      {"prefix first", {{"abc"}, {"ab"}, {"a"}}, {"a", "ab", "abc"}},
      {"dot names", {{"b"}, {".config"}, {"_x"}, {"Z"}}, {".config", "_x", "b", "Z"}},
      {"equal names keep order", {{"README"}, {"readme"}, {"ReadMe"}}, {"README", "readme", "ReadMe"}},
      {"non-ASCII lowered",
       {{"\xC3\x89t\xC3\xA9"}, {"\xC3\xA9tage"}, {"zeta"}},  // Été, étage
       {"zeta", "\xC3\xA9tage", "\xC3\x89t\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(sorted_names(c.read), c.expected);
  }
}

TEST(ListingOrderTest, ComparesPairsTheSameWay) {
  EXPECT_TRUE(listing_order_less(true, "z", false, "a"));
  EXPECT_FALSE(listing_order_less(false, "a", true, "z"));
  EXPECT_TRUE(listing_order_less(false, "file10", false, "File9"));
  // Neither name is less than the other, so the two count as equal and a stable sort keeps their
  // read order.
  EXPECT_FALSE(listing_order_less(false, "README", false, "readme"));
  EXPECT_FALSE(listing_order_less(false, "readme", false, "README"));
  // Lower-casing looks at the whole word: the last sigma takes its final form.
  EXPECT_EQ(listing_sort_key("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ -> σας
  // One letter can become two code points, so a key may be longer than its name.
  EXPECT_EQ(listing_sort_key("\xC4\xB0x"), "i\xCC\x87x");                               // İx
  EXPECT_EQ(listing_sort_key("A\xFF"
                                   "B"),
            "a\xFF"
            "b");  // stray bytes kept
}

}  // namespace
}  // namespace brinvale

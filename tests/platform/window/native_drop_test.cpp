/*
 * Checks that paths_from_uri_list returns the percent-decoded paths of the file URIs in their
 * order and skips comments, blank lines and other schemes.
 */
#include "platform/window/native_drop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinvale::platform::window {
namespace {

TEST(NativeDrop, LocalPathsOfAUriListAreDecodedAndTheRestLeftOut) {
  const std::string list =
      "# dragged from a file manager\r\n"
      "file:///home/ann/a%20b.txt\r\n"
      "file:///home/ann/%C3%A9t%C3%A9/\r\n"
      "https://example.invalid/x\r\n"
      "\r\n"
      "file:///tmp/last";
  // %C3%A9 becomes the two bytes of one UTF-8 letter, the folder keeps its trailing slash, and the
  // last line counts without a line end.
  EXPECT_EQ(paths_from_uri_list(list),
            (std::vector<std::string>{"/home/ann/a b.txt", "/home/ann/\xC3\xA9t\xC3\xA9/", "/tmp/last"}));
}

TEST(NativeDrop, NothingUsableGivesNoPaths) {
  for (const char* text : {"", "\r\n", "# only a comment\r\n", "not a uri", "file:relative"}) {
    EXPECT_TRUE(paths_from_uri_list(text).empty()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace brinvale::platform::window

// The display form of paths the program obtained itself, and the default folder.
#include <gtest/gtest.h>

#include <string>

#include "local/path.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

TEST(DisplayPathTest, CleansSlashesButKeepsInnerRuns) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", "/"},           {"/", "/"},
      {"//", "/"},         {"///", "/"},
      {"a", "a"},          {"/a/b/", "/a/b"},
      {"/a//b", "/a//b"},  {"/a/b///", "/a/b"},
      {"C:\\x\\", "C:/x"}, {std::string("/bad\xFF") + "name", "/bad\xEF\xBF\xBDname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(local::clean_local_path(c.input), c.expected);
  }
}

TEST(DisplayPathTest, TheDefaultFolderIsTheHomeFolderWithoutATrailingSlash) {
  local::LocalPathContext context;
  context.home = "/home/ann/";
  EXPECT_EQ(local::get_default_local_path(context), "/home/ann");
  testing::ScopedEnv home("HOME", "/srv/someone//");
  EXPECT_EQ(local::get_default_local_path(), "/srv/someone");
  // A blank text names no path: it is refused, never replaced by the home folder.
  EXPECT_FALSE(local::try_normalize_local_path("  ", local::LocalPathContext::current()).has_value());
}

}  // namespace
}  // namespace brinvale

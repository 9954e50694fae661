// resolve_posix_symlink_target: a link's stored text made an absolute path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/symlink_target.h"

namespace brinvale::fs {
namespace {

TEST(ResolvePosixSymlinkTarget, JoinsRelativeTargetsToTheLinksFolderAndFoldsDots) {
  struct Case {
    const char* link;
    const char* target;
    const char* expected;
  };
  // "/opt/app/bin/tool" with "../lib/./tool" starts in /opt/app/bin, goes up to /opt/app and ends
  // at /opt/app/lib/tool. Going up from the root stays there, a link path without a leading slash
  // is taken from the root, and an empty target gives the link's own folder.
  const std::vector<Case> cases = {
      {"/var/www/current", "releases/next", "/var/www/releases/next"},
      {"/opt/app/bin/tool", "../lib/./tool", "/opt/app/lib/tool"},
      {"/x", "../../y", "/y"},
      {"/srv/link", "/srv//data/", "/srv/data"},
      {"releases", "first", "/first"},
      {"/a/b/", "c", "/a/c"},
      {"/a/b/link", "../..", "/"},
      {"rel/dir/link", "x", "/rel/dir/x"},
      {" \\win\\link ", " ..\\other ", "/other"},
      {"/a/link", "", "/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_posix_symlink_target(c.link, c.target), c.expected) << c.link << " -> " << c.target;
  }
}

}  // namespace
}  // namespace brinvale::fs

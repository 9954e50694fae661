// The remote path text rules: the one join of a folder and a name, parents, last names and
// the dot rules, pinned by cases.
#include "fs/remote_path.h"
#include "base/remote_join.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brinvale::fs {
namespace {

// Parent and last name treat a closing slash differently. For "/srv/" the parent is the text
// before the last slash, "/srv", while the last name skips that slash and gives "srv". The join
// brings closing slashes down to one, and an empty folder counts as the root.
TEST(RemotePathText, ChildEntryParentAndLastName) {
  struct Case {
    const char* path;
    const char* child;  // join_remote_path(path, "n")
    const char* parent;
    const char* last;
  };
  const std::vector<Case> cases = {
      {"", "/n", "", ""},
      {"/", "/n", "", ""},
      {"//", "/n", "/", ""},
      {"/srv", "/srv/n", "", "srv"},
      {"/srv/", "/srv/n", "/srv", "srv"},
      {"/srv//", "/srv/n", "/srv/", "srv"},
      {"/srv/data", "/srv/data/n", "/srv", "data"},
      {"rel/x", "rel/x/n", "rel", "x"},
      {"a/", "a/n", "a", "a"},
      {"x", "x/n", "", "x"},
      {"//x", "//x/n", "/", "x"},
      {"/ x \\", "/ x \\/n", "", " x \\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_remote_path(c.path, "n"), c.child) << "'" << c.path << "'";
    EXPECT_EQ(remote_parent(c.path), c.parent) << "'" << c.path << "'";
    EXPECT_EQ(remote_last_name(c.path), c.last) << "'" << c.path << "'";
  }
}

// No value means there is nothing to create, as the file lies in the root or the current folder.
// Here a closing slash is dropped first, so "/srv/x/" gives "/srv", and backslashes count as
// separators, which the join above leaves alone.
TEST(RemotePathText, TheFolderAnUploadMayHaveToCreate) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
  };
  const std::vector<Case> cases = {
      {"a.txt", std::nullopt},      {"/a.txt", std::nullopt},  {"./a.txt", std::nullopt},
      {"/srv/a.txt", "/srv"},       {"/srv/x/", "/srv"},       {"dir\\sub/a", "dir/sub"},
      {"/srv\\x/a.txt", "/srv/x"},  {"rel/a.txt", "rel"},
  };
  for (const Case& c : cases) EXPECT_EQ(remote_parent_to_create(c.path), c.parent) << "'" << c.path << "'";
}

}  // namespace
}  // namespace brinvale::fs

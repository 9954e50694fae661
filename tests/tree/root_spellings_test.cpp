// Spellings of the root, and of the current folder or one above it, in every form "." and
// ".." allow: the shared lexical form refuses them all, and the remote walk refuses them
// before a single request. The walk runs against the in-process fake server, which serves no
// disk, so a refusal that fails removes nothing anywhere.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fs/channel_fs.h"
#include "sftp/fake_server.h"
#include "tree/deletion.h"
#include "base/operation_error.h"
#include "fs/remote_path.h"

namespace brinvale::tree {
namespace {

using sftp::client::FileAttrs;
using sftp::client::NameEntry;

struct Spelling {
  const char* path;
  const char* lexical;
  bool refused;
};

const std::vector<Spelling> kSpellings = {
    {"/", "/", true},
    {"//", "/", true},
    {"///", "/", true},
    {"/.", "/", true},
    {"//.", "/", true},
    {"/./", "/", true},
    {"/./.", "/", true},
    {"/..", "/", true},
    {"/../..", "/", true},
    {"/tmp/..", "/", true},
    {"/data/..", "/", true},
    {"/tmp/../", "/", true},
    {"/home/user/../..", "/", true},
    {"/./tmp/../.", "/", true},
    {"", ".", true},
    {".", ".", true},
    {"./", ".", true},
    {"a/..", ".", true},
    {"..", "..", true},
    {"./..", "..", true},
    {"a/../..", "..", true},
    {"../..", "../..", true},
    {"../../", "../..", true},
    {"..x/..", ".", true},
    {"/tmp", "/tmp", false},
    {"/tmp/", "/tmp", false},
    {"//tmp//x//", "/tmp/x", false},
    {"/tmp/./x/.", "/tmp/x", false},
    {"/tmp/x/../y", "/tmp/y", false},
    {"/...", "/...", false},
    {"/..x", "/..x", false},
    {"/ ..", "/ ..", false},
    {"/a\\..", "/a\\..", false},
    {"...", "...", false},
    {"x", "x", false},
    {"../x", "../x", false},
};

TEST(RootSpellings, TheLexicalFormRefusesEverySpellingOfTheRootAndOfTheCurrentFolderOrAbove) {
  for (const Spelling& s : kSpellings) {
    EXPECT_EQ(fs::lexical_path(s.path), s.lexical) << "'" << s.path << "'";
    EXPECT_EQ(fs::names_root_or_above(fs::lexical_path(s.path)), s.refused) << "'" << s.path << "'";
  }
}

sftp::client::testing::FakeServerScript tree_script() {
  const auto file = [](const std::string& name) { return NameEntry{name, "", FileAttrs::with_permissions(0100644U)}; };
  const auto folder = [](const std::string& name) { return NameEntry{name, "", FileAttrs::with_permissions(0040755U)}; };
  sftp::client::testing::FakeServerScript script;
  script.folders["/"] = {folder("srv"), folder("tmp"), file("vmlinuz")};
  script.folders["/srv"] = {folder("data")};
  script.folders["/srv/data"] = {file("a.txt"), folder("sub")};
  script.folders["/srv/data/sub"] = {file("b.txt")};
  return script;
}

TEST(RootSpellings, TheRemoteWalkRefusesThemBeforeAnyRequestAndWalksOthersResolved) {
  auto transport = std::make_unique<sftp::client::testing::FakeServerTransport>(tree_script());
  auto* server = transport.get();
  auto started = sftp::client::SftpSession::start(std::move(transport));
  ASSERT_TRUE(started);
  auto remote = fs::channel_testing::remote_fs_of(*started.value());
  for (const Spelling& s : kSpellings) {
    if (!s.refused) continue;
    try {
      remove_remote_dir_recursive_with_cancel(remote, s.path, {});
      ADD_FAILURE() << "'" << s.path << "' was walked";
    } catch (const OperationError& e) {
      EXPECT_STREQ(e.what(), "Cannot delete root or special directory") << "'" << s.path << "'";
    }
  }
  EXPECT_EQ(server->removals(), std::vector<std::string>{});

  // Every request names the folder the lexical form names, never a path through "..".
  remove_remote_dir_recursive_with_cancel(remote, "/srv/data/sub/../.", {});
  const auto removals = server->removals();
  EXPECT_EQ(std::set<std::string>(removals.begin(), removals.end()),
            (std::set<std::string>{"/srv/data", "/srv/data/a.txt", "/srv/data/sub", "/srv/data/sub/b.txt"}));
}

}  // namespace
}  // namespace brinvale::tree

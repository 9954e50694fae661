// Folder deletion removes exactly the folder its path names, on every kind of server. The
// servers' roots are throwaway folders (pyftpdlib serving only one, vsftpd and sshd locking
// their sessions into one), so a path the server would read another way (blanks,
// backslashes, "~", a spelling of the root) could empty no more than that folder, and the
// test would see it: every canary outside the named folder must stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/jailed_peer_fixture.h"
#include "commands/root_spellings.h"
#include "support/peer_capabilities.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::Capability;

// The canaries in the login folder: a folder each, holding one file, beside a file.
const std::vector<std::string> kFolders = {"x", "x ", " lead", "a", "a/b", "a\\b", "~", "home"};

const json kRefused = {{"error", "Cannot delete root or empty directory"}};

class RemoteDeletionGuards : public testing::JailedPeerTest {
 protected:
  // Every canary in place (again), owned by the login user.
  void furnish() override {
    for (const std::string& folder : kFolders) testing::write_text(login_ / folder / "in.txt", folder);
    testing::write_text(login_ / "keep.txt", "keep");
    testing::give_to_server_user(login_);
  }

  // "{w}" in a case's path: the login folder's server path, ending in "/".
  std::string spelled(std::string path) const {
    const std::string folder = peer_->server_path(login_);
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (const auto at = path.find("{w}"); at != std::string::npos) path.replace(at, 3, prefix);
    return path;
  }
};

INSTANTIATE_TEST_SUITE_P(Peers, RemoteDeletionGuards, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

TEST_P(RemoteDeletionGuards, EverySpellingOfTheRootIsRefusedAndNothingIsRemoved) {
  const auto before = testing::tree_of(root_);
  ASSERT_EQ(testing::file_contents(login_ / "keep.txt"), "keep");
  for (const std::string& path : testing::root_spellings()) EXPECT_EQ(call("sftp_remove_remote_dir", {{"path", path}}), kRefused) << "'" << path << "'";
  EXPECT_EQ(testing::tree_of(root_), before);
}

TEST_P(RemoteDeletionGuards, RemovesExactlyTheNamedFolderAndNothingBeside) {
  struct Case {
    std::string path;  // "{w}": the login folder
    std::string gone;  // the canary folder the path names, or "" when it names none
  };
  const std::vector<Case> cases = {
      // Spellings that a trim or a separator rule would turn into the root.
      {" ", ""}, {"\t", ""}, {"\\", ""}, {"\\\\", ""}, {" / ", ""}, {"/\t", ""}, {"/ ", ""},
      // "~" is a plain name: no server expands it to the login folder.
      {"~", "~"}, {"{w}~", "~"},
      // Blanks belong to names; a backslash is part of a name, not a separator.
      {"{w}x ", "x "}, {"x ", "x "}, {"{w} lead", " lead"}, {"{w}a\\b", "a\\b"}, {"a\\b", "a\\b"},
      {"{w}x", "x"}, {"{w}a/b", "a/b"},
      // Dots are resolved before the folder is named.
      {"{w}a/../x/.", "x"},
  };
  for (const Case& c : cases) {
    const std::string path = spelled(c.path);
    SCOPED_TRACE("'" + path + "'");
    furnish();
    auto expected = testing::tree_of(login_);
    std::erase_if(expected, [&](const auto& item) {
      return !c.gone.empty() && (item.first == c.gone || item.first.starts_with(c.gone + "/"));
    });
    const json answer = call("sftp_remove_remote_dir", {{"path", path}});
    if (c.gone.empty()) {
      EXPECT_TRUE(answer.contains("error")) << answer;
    } else {
      EXPECT_EQ(answer, json({{"ok", nullptr}}));
    }
    EXPECT_EQ(testing::tree_of(login_), expected);
  }
}

TEST_P(RemoteDeletionGuards, ListingsKeepBlanksOfNamesSoEachNamesItsOwnItem) {
  const json listed = call("sftp_list_remote", {{"path", peer_->server_path(login_)}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  std::set<std::string> paths;
  for (const auto& entry : listed["ok"][1]) paths.insert(entry["path"].get<std::string>());
  std::set<std::string> expected;
  for (const char* name : {"x", "x ", " lead", "a", "~", "home", "keep.txt"}) expected.insert(spelled("{w}") + name);
  if (testing::shows(GetParam(), Capability::BackslashNames)) expected.insert(spelled("{w}a\\b"));
  EXPECT_EQ(paths, expected);
  // The listed path of an item in "x " reaches that folder, not its sibling.
  EXPECT_EQ(call("sftp_read_file_text", {{"path", spelled("{w}x /in.txt")}}), json({{"ok", "x "}}));
}

}  // namespace
}  // namespace brinvale

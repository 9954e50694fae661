// FTP folder deletion removes exactly the folder its path names. The servers' roots are
// throwaway folders (pyftpdlib serving only one, vsftpd locking its session into one), so a
// path the server would read another way (blanks, backslashes, "~") could empty no more than
// that folder, and the test would see it: every canary outside the named folder must stay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/jailed_ftp_fixture.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::Jail;

// The canaries: a folder each, holding one file, beside a file of the root.
const std::vector<std::string> kFolders = {"x", "x ", " lead", "a", "a/b", "a\\b", "~", "home"};

class FtpDeletion : public testing::JailedFtpTest {
 protected:
  // Every canary in place (again), owned by the login user.
  void furnish() override {
    for (const std::string& folder : kFolders) testing::write_text(root_.path() / folder / "in.txt", folder);
    testing::write_text(root_.path() / "keep.txt", "keep");
    testing::give_to_server_user(root_.path());
  }
};

INSTANTIATE_TEST_SUITE_P(Jails, FtpDeletion, ::testing::Values(Jail::Pyftpd, Jail::Vsftpd), testing::jail_name);

TEST_P(FtpDeletion, RemovesExactlyTheNamedFolderAndNothingBeside) {
  struct Case {
    std::string path;
    std::string gone;  // the canary folder the path names, or "" when it names none
  };
  const std::vector<Case> cases = {
      // Spellings that a trim or a separator rule would turn into the root.
      {" ", ""}, {"\t", ""}, {"\\", ""}, {"\\\\", ""}, {" / ", ""}, {"/\t", ""}, {"/ ", ""},
      // "~" is a plain name: no server expands it to the login folder.
      {"~", "~"}, {"/~", "~"},
      // Blanks belong to names; a backslash is part of a name, not a separator.
      {"/x ", "x "}, {"x ", "x "}, {"/ lead", " lead"}, {"/a\\b", "a\\b"}, {"a\\b", "a\\b"},
      {"/x", "x"}, {"/a/b", "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.path + "'");
    furnish();
    auto expected = testing::tree_of(root_.path());
    std::erase_if(expected, [&](const auto& item) {
      return !c.gone.empty() && (item.first == c.gone || item.first.starts_with(c.gone + "/"));
    });
    const json answer = call("sftp_remove_remote_dir", {{"path", c.path}});
    if (c.gone.empty()) {
      EXPECT_TRUE(answer.contains("error")) << answer;
    } else {
      EXPECT_EQ(answer, json({{"ok", nullptr}}));
    }
    EXPECT_EQ(testing::tree_of(root_.path()), expected);
  }
}

TEST_P(FtpDeletion, ListingsKeepBlanksOfNamesSoEachNamesItsOwnItem) {
  const json listed = call("sftp_list_remote", {{"path", "/"}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  std::set<std::string> paths;
  for (const auto& entry : listed["ok"][1]) paths.insert(entry["path"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"/x", "/x ", "/ lead", "/a", "/~", "/home", "/keep.txt"}));
  // The listed path of an item in "x " reaches that folder, not its sibling.
  const json read = call("sftp_read_file_text", {{"path", "/x /in.txt"}});
  EXPECT_EQ(read, json({{"ok", "x "}}));
}

}  // namespace
}  // namespace brinvale

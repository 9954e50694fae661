// Reading git's porcelain status into badge keys, and the remote status text.
#include "tools/git_status.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace brinvale {
namespace {

using Files = std::map<std::string, std::string>;
using tools::parse_git_status_porcelain;

TEST(GitStatusPorcelain, CodesBecomeStatuses) {
  struct Case {
    const char* line;
    const char* status;
  };
  // The first letter is the state in the index, the second the one in the work tree. Where both
  // are set, the order of the rules decides: "AM" is modified and not staged, "MD" is modified and
  // not deleted, "AD" is staged, and "RD" is deleted and not renamed. Type changes and copies have
  // no status of their own and become modified.
  const std::vector<Case> cases = {
      {"?? f", "untracked"},
      {" M f", "modified"},
      {"M  f", "modified"},
      {"MM f", "modified"},
      {"AM f", "modified"},
      {"A  f", "staged"},
      {"D  f", "deleted"},
      {" D f", "deleted"},
      {"R  f", "renamed"},
      {"RM f", "renamed"},
      {" R f", "renamed"},
      {"UU f", "conflict"},
      {"AA f", "conflict"},
      {"DD f", "conflict"},
      {"AU f", "conflict"},
      {"UA f", "conflict"},
      {"DU f", "conflict"},
      {"UD f", "conflict"},
      // Codes outside the table, by the first rule that holds.
      {"MD f", "modified"},
      {"AD f", "staged"},
      {"RD f", "deleted"},
      {"T  f", "modified"},
      {"C  f", "modified"},
  };
  for (const auto& c : cases) {
    // With no root and no folder in the name, the path and the bare name are the same key, so a
    // single entry remains.
    EXPECT_EQ(parse_git_status_porcelain(c.line, ""), (Files{{"f", c.status}})) << c.line;
  }
}

TEST(GitStatusPorcelain, KeysForPathRootAndBareName) {
  // A rename keeps the new name; quotes go; a root with a trailing slash joins with one "/".
  const std::string output =
      "R  old name.txt -> docs/new.txt\r\n"
      "?? \"with blank.txt\"\n"
      " M a/b/deep.txt\n"
      " D other/deep.txt\n"
      "abc\n"
      "\n"
      "M  win\\path.txt\n";
  // The root is trimmed of blanks and its last slash. A file normally yields three keys: its path,
  // the path below the root and the bare name. "with blank.txt" has two because its path is
  // already bare, and other/deep.txt has two because the earlier deep.txt holds the bare name.
  // "abc" is too short for a code and a name and is skipped, the carriage return is dropped, and
  // backslashes become slashes.
  EXPECT_EQ(parse_git_status_porcelain(output, " /repo/ "), (Files{
                                                                {"docs/new.txt", "renamed"},
                                                                {"/repo/docs/new.txt", "renamed"},
                                                                {"new.txt", "renamed"},
                                                                {"with blank.txt", "untracked"},
                                                                {"/repo/with blank.txt", "untracked"},
                                                                {"a/b/deep.txt", "modified"},
                                                                {"/repo/a/b/deep.txt", "modified"},
                                                                // the first file listed keeps the bare name
                                                                {"deep.txt", "modified"},
                                                                {"other/deep.txt", "deleted"},
                                                                {"/repo/other/deep.txt", "deleted"},
                                                                {"win/path.txt", "modified"},
                                                                {"/repo/win/path.txt", "modified"},
                                                                {"path.txt", "modified"},
                                                            }));
}

TEST(GitStatusPorcelain, LinesCutInsideACharacterAreSkipped) {
  // The code is the first two bytes, and in both bad lines that cut falls between the two bytes of
  // one UTF-8 character. The good line after them must still be read. The literal is split before
  // "f" because "\xA9f" would take the f as another hex digit.
  EXPECT_EQ(parse_git_status_porcelain("?\xC3\xA9 f\n \xC3\xA9"
                                       "f\n M ok",
                                       ""),
            (Files{{"ok", "modified"}}));
}

TEST(RemoteGitOutput, HeadAndStatusAroundTheSeparator) {
  const std::string separator = "---BRINVALE_GIT_SEPARATOR---";
  // The text before the separator holds the root on its first line and the branch on its second;
  // the status follows the separator.
  const auto repo = tools::parse_remote_git_output("/srv/repo\nmain\n" + separator + "\n M a.txt\n");
  EXPECT_TRUE(repo.is_repo);
  EXPECT_EQ(repo.root, "/srv/repo");
  EXPECT_EQ(repo.branch, "main");
  EXPECT_EQ(repo.files, (Files{{"a.txt", "modified"}, {"/srv/repo/a.txt", "modified"}}));
  // A detached head prints no branch; a status cut short keeps what arrived.
  const auto detached = tools::parse_remote_git_output("/srv/repo\n\n" + separator + "\n?? x");
  EXPECT_TRUE(detached.is_repo);
  EXPECT_EQ(detached.branch, std::nullopt);
  // This last line has no line break at its end and still counts.
  EXPECT_EQ(detached.files.at("x"), "untracked");
  // In turn these lack the separator, the root line, and a root that is more than blanks. Each
  // gives the default result, so the " M a" of the second is dropped too.
  for (const std::string& broken : {std::string("/srv/repo\nmain\n"), separator + "\n M a", "  \n" + separator}) {
    EXPECT_EQ(tools::parse_remote_git_output(broken), tools::GitRepoStatus{}) << broken;
  }
}

TEST(RemoteGitOutput, TheFolderIsOneQuotedWordAfterTheOptionsEnd) {
  // The "--" keeps cd from reading "-it's" as options, and "&&" keeps git from running in the
  // wrong folder if cd fails. Only the start is compared, so git's own arguments may change.
  EXPECT_EQ(tools::remote_git_status_command("-it's").value().rfind("cd -- '-it'\\''s' 2>/dev/null && git ", 0), 0u);
  EXPECT_EQ(tools::remote_git_status_command(std::string("a\0b", 3)), std::nullopt);
}

}  // namespace
}  // namespace brinvale

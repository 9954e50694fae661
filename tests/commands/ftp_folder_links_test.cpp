// A crawl on a server that lists links to folders as folders (pyftpdlib's MLSD) enters each
// folder once: a link back to a folder met already is not followed, however the links nest.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands/jailed_ftp_fixture.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Jail;

class FtpFolderLinks : public testing::JailedFtpTest {
 protected:
  void furnish() override {
    testing::write_text(root_.path() / "top" / "f.txt", "f");
    testing::write_text(root_.path() / "top" / "sub" / "g.txt", "g");
    fs::create_directory_symlink(".", root_.path() / "top" / "self");
    fs::create_directory_symlink("..", root_.path() / "top" / "sub" / "up");
    fs::create_directory_symlink("../sub", root_.path() / "top" / "sub" / "again");
  }
};

INSTANTIATE_TEST_SUITE_P(Jails, FtpFolderLinks, ::testing::Values(Jail::Pyftpd), testing::jail_name);

TEST_P(FtpFolderLinks, ACrawlEntersEachFolderOnce) {
  const json crawled = call("sftp_crawl_remote_paths", {{"paths", {"/top"}}, {"targetLocalDir", "/dl"}});
  ASSERT_TRUE(crawled.contains("ok")) << crawled;
  std::set<std::string> files;
  for (const auto& file : crawled["ok"]["files"]) files.insert(file["remote_path"].get<std::string>());
  EXPECT_EQ(files, (std::set<std::string>{"/top/f.txt", "/top/sub/g.txt"}));
  std::set<std::string> folders;
  for (const auto& folder : crawled["ok"]["directories"]) folders.insert(folder["remote_path"].get<std::string>());
  EXPECT_EQ(folders, (std::set<std::string>{"/top", "/top/sub"}));
}

}  // namespace
}  // namespace brinvale

// A crawl on a server that lists links to folders as folders (pyftpdlib's MLSD) enters each
// folder once: a link back to a folder met already is not followed, however the links nest.
// (A table over every kind of server; support/peer_capabilities.cpp says which list links so.)
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "commands/jailed_peer_fixture.h"
#include "support/peer_capabilities.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

class RemoteFolderLinks : public testing::JailedPeerTest {
 protected:
  void furnish() override {
    testing::write_text(login_ / "top" / "f.txt", "f");
    testing::write_text(login_ / "top" / "sub" / "g.txt", "g");
    stdfs::create_directory_symlink(".", login_ / "top" / "self");
    stdfs::create_directory_symlink("..", login_ / "top" / "sub" / "up");
    stdfs::create_directory_symlink("../sub", login_ / "top" / "sub" / "again");
  }
};

INSTANTIATE_TEST_SUITE_P(Peers, RemoteFolderLinks, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

TEST_P(RemoteFolderLinks, ACrawlEntersEachFolderOnce) {
  if (testing::lacks(GetParam(), testing::Capability::FolderLinksAsFolders)) return;
  const json crawled = call("sftp_crawl_remote_paths", {{"paths", {at("top")}}, {"targetLocalDir", "/dl"}});
  ASSERT_TRUE(crawled.contains("ok")) << crawled;
  std::set<std::string> files;
  for (const auto& file : crawled["ok"]["files"]) files.insert(file["remote_path"].get<std::string>());
  EXPECT_EQ(files, (std::set<std::string>{at("top/f.txt"), at("top/sub/g.txt")}));
  std::set<std::string> folders;
  for (const auto& folder : crawled["ok"]["directories"]) folders.insert(folder["remote_path"].get<std::string>());
  EXPECT_EQ(folders, (std::set<std::string>{at("top"), at("top/sub")}));
}

}  // namespace
}  // namespace brinvale

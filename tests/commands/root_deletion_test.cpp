// Deleting the root by any spelling, through brinvale-bridge, on the local disk (and copying
// or moving it there, which deletes a moved source) and on the remote fast road (the
// server's rm; the walked road's cases are rows of remote_deletion_guards_test.cpp, over
// every kind of server). None of these deletions can reach the real root: the remote ones
// run on an sshd that locks its sessions into a RootJail (ChrootDirectory), the local ones in
// a bridge run inside one (chroot). A spelling that got past the guard would empty the jail,
// and the test would see it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/remote_bridge.h"
#include "commands/root_spellings.h"
#include "ssh/terminal_bridge.h"
#include "support/root_jail.h"
#include "support/trees.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace testing;

const std::vector<std::string>& kRootSpellings = root_spellings();

const json kRefused = {{"error", "Cannot delete root or empty directory"}};

// Everything in the jail but the bridge's own home, which its log grows in.
std::map<std::string, std::string> jail_contents(const RootJail& jail) {
  auto tree = tree_of(jail.path());
  std::erase_if(tree, [](const auto& item) { return item.first == "home" || item.first.starts_with("home/"); });
  return tree;
}

// What a deletion that got through would find: a tree of files and folders below the jail's root.
void furnish(const RootJail& jail) {
  write_text(jail.outside("/data/keep/k.txt"), "keep");
  write_text(jail.outside("/tmp/t.txt"), "t");
}

// The names a listing answer ([path, entries]) holds, sorted.
std::set<std::string> listed_names(const json& listing) {
  std::set<std::string> names;
  for (const auto& entry : listing.at("ok").at(1)) names.insert(entry.at("name").get<std::string>());
  return names;
}

std::set<std::string> top_names(const RootJail& jail) {
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(jail.path())) names.insert(entry.path().filename().string());
  return names;
}

class RemoteRootDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
    // The session's login shell and the fast road's rm, inside the jail.
    jail_ = std::make_unique<RootJail>(std::vector<stdfs::path>{"/bin/bash", "/bin/rm"});
    furnish(*jail_);
    terminal_ = std::make_unique<ConnectedTerminal>(
        "root-deletion-home", std::vector<std::string>{"ChrootDirectory " + jail_->path().string()});
    ASSERT_FALSE(terminal_->id.empty());
    // The session's user may remove what is in these folders.
    for (const char* folder : {"/data", "/tmp"}) hand_over(jail_->outside(folder));
    // Nothing is deleted unless the session's root is the jail's.
    auto root = terminal_->bridge->call("sftp_list_remote", {{"sessionId", terminal_->id}, {"path", "/"}});
    ASSERT_EQ(listed_names(root), top_names(*jail_)) << root;
  }

  void hand_over(const stdfs::path& folder) {
    give_to_server_user(folder);
    const passwd* user = ::getpwnam(SshdPeer::kUser);
    struct stat st {};
    ASSERT_TRUE(user != nullptr && ::lstat(folder.c_str(), &st) == 0 && st.st_uid == user->pw_uid) << folder;
  }

  json remove_dir(const std::string& path) {
    auto answer = terminal_->bridge->call(
        "sftp_remove_remote_dir", {{"sessionId", terminal_->id}, {"path", path}, {"useFastRm", true}});
    answer.erase("id");
    return answer;
  }

  std::unique_ptr<RootJail> jail_;
  std::unique_ptr<ConnectedTerminal> terminal_;
};

TEST_F(RemoteRootDeletion, EverySpellingOfTheRootIsRefusedOnTheFastRoadAndNothingIsRemoved) {
  const auto before = jail_contents(*jail_);
  ASSERT_EQ(before.at("data/keep/k.txt"), "keep");
  for (const std::string& path : kRootSpellings) EXPECT_EQ(remove_dir(path), kRefused) << "'" << path << "'";
  EXPECT_EQ(jail_contents(*jail_), before);
}

TEST_F(RemoteRootDeletion, TheFastRoadRemovesTheFolderThePathNamesOnceDotsAreResolved) {
  write_text(jail_->outside("/data/fast/f.txt"), "x");
  hand_over(jail_->outside("/data/fast"));
  hand_over(jail_->outside("/data/fast/f.txt"));
  EXPECT_EQ(remove_dir("/data/keep/../fast/."), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(jail_->outside("/data/fast")));
  EXPECT_EQ(file_contents(jail_->outside("/data/keep/k.txt")), "keep");
}

class LocalRootDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (chroot)";
    jail_ = std::make_unique<RootJail>(std::vector<stdfs::path>{BRINVALE_BRIDGE_PATH});
    furnish(*jail_);
    bridge_ = std::make_unique<BridgeProcess>("/home", jail_->path());
    // Nothing is deleted unless the bridge's root is the jail's.
    auto root = bridge_->call(++id_, "sftp_list_local", {{"dirPath", "/"}});
    ASSERT_EQ(listed_names(root), top_names(*jail_)) << root;
  }

  json remove(const std::string& path) {
    auto answer = bridge_->call(++id_, "sftp_remove_local", {{"path", path}});
    answer.erase("id");
    return answer;
  }

  std::unique_ptr<RootJail> jail_;
  std::unique_ptr<BridgeProcess> bridge_;
  int id_ = 0;
};

TEST_F(LocalRootDeletion, EverySpellingOfTheRootIsRefusedAndNothingIsRemoved) {
  const auto before = jail_contents(*jail_);
  ASSERT_EQ(before.at("data/keep/k.txt"), "keep");
  for (const std::string& path : kRootSpellings) EXPECT_EQ(remove(path), kRefused) << "'" << path << "'";
  EXPECT_EQ(jail_contents(*jail_), before);
  // What the path names once its dots are resolved goes, and that alone.
  write_text(jail_->outside("/data/gone/f.txt"), "x");
  EXPECT_EQ(remove("/data/keep/../gone/."), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(jail_->outside("/data/gone")));
  EXPECT_EQ(file_contents(jail_->outside("/data/keep/k.txt")), "keep");
}

// A copy or a move of the root takes the root away from where it is (a move copies and then
// deletes its source): every spelling is refused, and the jail stays as it was.
TEST_F(LocalRootDeletion, EverySpellingOfTheRootIsRefusedByCopiesAndMoves) {
  const auto before = jail_contents(*jail_);
  for (const std::string verb : {"copy", "move"}) {
    for (const std::string& path : kRootSpellings) {
      auto answer = bridge_->call(++id_, "sftp_" + verb + "_local_paths", {{"paths", {path}}, {"targetDir", "/tmp"}});
      answer.erase("id");
      EXPECT_EQ(answer, json({{"error", "Cannot " + verb + " '" + path + "': the path names no item to " + verb}}))
          << verb << " '" << path << "'";
    }
  }
  EXPECT_EQ(jail_contents(*jail_), before);
}

}  // namespace
}  // namespace brinvale

// Tree deletion on both sides: a cancelled deletion stops between single removals, links
// inside the tree are removed and what they point to stays, and the root is refused. Every
// deletion runs in a throwaway folder, or, for the spellings of the root, in a jail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/channel_fs.h"
#include "sftp/server_fixture.h"
#include "tree/deletion.h"
#include "local/error.h"
#include "base/operation_error.h"
#include "sftp/child_process_transport.h"
#include "support/root_jail.h"
#include "support/temp_dir.h"
#include "support/trees.h"

namespace brinvale::tree {
namespace {

namespace stdfs = std::filesystem;

using testing::make_wide_tree;
using testing::regular_files_below;

// A stop test that turns true once it has been asked `after` times, and counts the asks.
struct CountingStop {
  int after;
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  fs::StopTest test() const {
    return [after = after, asked = asked] { return ++*asked > after; };
  }
};

// A tree with a link to a folder outside it and a link to a file outside it.
void add_outside_links(const stdfs::path& tree, const stdfs::path& outside) {
  stdfs::create_directories(outside / "keep");
  std::ofstream(outside / "keep" / "precious.txt") << "keep me";
  std::ofstream(outside / "solo.txt") << "me too";
  stdfs::create_directory_symlink(outside / "keep", tree / "d0" / "to-folder");
  stdfs::create_symlink(outside / "solo.txt", tree / "to-file");
  stdfs::create_symlink(outside / "missing", tree / "dangling");
}

// Deletes a tree of `total` files with a stop test that turns true after `after` looks: the
// deletion answers the cancellation, and as every removal is preceded by a look, fewer than
// `after` files are gone.
void expect_stopped_early(const std::function<void(const fs::StopTest&)>& remove, const stdfs::path& tree, int total,
                          int after) {
  make_wide_tree(tree, total);
  CountingStop stop{after};
  try {
    remove(stop.test());
    ADD_FAILURE() << "the deletion ran to its end";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), kDeletionCancelled);
  }
  const std::size_t left = regular_files_below(tree);
  EXPECT_GE(left, static_cast<std::size_t>(total - after));
  EXPECT_LT(left, static_cast<std::size_t>(total));
}

void expect_outside_intact(const stdfs::path& outside) {
  EXPECT_EQ(sftp::client::testing::read_local(outside / "keep" / "precious.txt"), "keep me");
  EXPECT_EQ(sftp::client::testing::read_local(outside / "solo.txt"), "me too");
}

TEST(RemoteDeletionWalk, RemovesLinksNotTheirTargets) {
  sftp::client::testing::ServerFixture server;
  auto remote = fs::channel_testing::remote_fs_of(server.session());
  const stdfs::path tree = server.dir() / "tree";
  make_wide_tree(tree, 30);
  add_outside_links(tree, server.dir() / "outside");
  remove_remote_dir_recursive_with_cancel(remote, tree.string() + "/", {});
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree)));
  expect_outside_intact(server.dir() / "outside");
}

TEST(RemoteDeletionWalk, StopsBetweenSingleRemovalsWhenCancelled) {
  sftp::client::testing::ServerFixture server;
  auto remote = fs::channel_testing::remote_fs_of(server.session());
  const stdfs::path tree = server.dir() / "tree";
  expect_stopped_early(
      [&](const fs::StopTest& stop) { remove_remote_dir_recursive_with_cancel(remote, tree.string(), stop); },
      tree, 2000, 300);
}

// What a file tree holds: each file's path below `root` and its content.
std::map<std::string, std::string> files_below(const stdfs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = sftp::client::testing::read_local(entry.path());
  }
  return files;
}

// The spellings of the root and of the server's working folder go to an sftp-server locked
// into a jail (chroot), where each of them names the jail: a refusal that failed would empty
// the jail and nothing else, and the test would see it.
TEST(RemoteDeletionWalk, RefusesTheRootWithItsTextAndRemovesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (chroot)";
  testing::RootJail jail({sftp::client::ChildProcessTransport::kOpenSshServer});
  // What sftp-server needs to start: its user, and /dev/null.
  stdfs::create_directories(jail.outside("/etc"));
  sftp::client::testing::write_local(jail.outside("/etc/passwd"), "root:x:0:0:root:/:/bin/sh\n");
  stdfs::create_directories(jail.outside("/dev"));
  ASSERT_EQ(::mknod(jail.outside("/dev/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  stdfs::create_directories(jail.outside("/data/keep"));
  sftp::client::testing::write_local(jail.outside("/data/keep/k.txt"), "keep");
  const auto before = files_below(jail.path());

  auto started = sftp::client::SftpSession::start(std::make_unique<sftp::client::ChildProcessTransport>(std::vector<std::string>{
      "/usr/sbin/chroot", jail.path().string(), sftp::client::ChildProcessTransport::kOpenSshServer}));
  ASSERT_TRUE(started) << started.error().describe();
  auto remote = fs::channel_testing::remote_fs_of(*started.value());
  // Nothing is deleted unless the server's root is the jail's.
  ASSERT_TRUE(remote.stat("/data/keep/k.txt"));
  for (const char* path : {"", "/", "//", ".", "..", "/data/..", "data/../.."}) {
    try {
      remove_remote_dir_recursive_with_cancel(remote, path, {});
      ADD_FAILURE() << "'" << path << "' was walked";
    } catch (const OperationError& e) {
      EXPECT_STREQ(e.what(), "Cannot delete root or special directory") << "'" << path << "'";
    }
  }
  EXPECT_EQ(files_below(jail.path()), before);
}

TEST(RemoteDeletionWalk, ReportsWhatCannotBeRemoved) {
  sftp::client::testing::ServerFixture server;
  auto remote = fs::channel_testing::remote_fs_of(server.session());
  try {
    remove_remote_dir_recursive_with_cancel(remote, (server.dir() / "absent").string(), {});
    ADD_FAILURE() << "a missing folder was reported removed";
  } catch (const OperationError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Failed to remove remote directory '" +
                                                  (server.dir() / "absent").string() + "': "))
        << e.what();
    EXPECT_NE(std::string(e.what()).find("(read error: "), std::string::npos) << e.what();
  }
}

TEST(LocalDeletion, RemovesLinksNotTheirTargets) {
  testing::TempDir dir("local-delete");
  const stdfs::path tree = dir.path() / "tree";
  make_wide_tree(tree, 30);
  add_outside_links(tree, dir.path() / "outside");
  // A link given by itself is removed as a link, too.
  stdfs::create_directory_symlink(dir.path() / "outside" / "keep", dir.path() / "top-link");
  remove_local_item((dir.path() / "top-link").string(), {});
  remove_local_item(tree.string(), {});
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(tree)));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir.path() / "top-link")));
  expect_outside_intact(dir.path() / "outside");
}

TEST(LocalDeletion, StopsBetweenSingleRemovalsWhenCancelled) {
  testing::TempDir dir("local-delete");
  const stdfs::path tree = dir.path() / "tree";
  expect_stopped_early([&](const fs::StopTest& stop) { remove_local_item(tree.string(), stop); }, tree, 5000, 1000);
}

TEST(LocalDeletion, NamesTheItemThatCannotBeExamined) {
  // Run from a throwaway folder: an empty path that were taken for the working folder would
  // remove only that.
  testing::TempDir dir("local-delete-cwd");
  std::ofstream(dir.path() / "canary") << "here";
  const stdfs::path started_in = stdfs::current_path();
  stdfs::current_path(dir.path());
  std::string failure = "no error";
  try {
    remove_local_item("", {});
  } catch (const local::LocalError& e) {
    failure = e.what();
  }
  stdfs::current_path(started_in);
  EXPECT_TRUE(failure.starts_with("Failed to stat local item '': ")) << failure;
  EXPECT_TRUE(stdfs::exists(dir.path() / "canary"));
}

}  // namespace
}  // namespace brinvale::tree

// Tree deletion on both sides: a cancelled deletion stops between single removals, links
// inside the tree are removed and what they point to stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "fs/channel_fs.h"
#include "sftp/server_fixture.h"
#include "tree/deletion.h"
#include "local/error.h"
#include "base/operation_error.h"
#include "support/temp_dir.h"
#include "support/trees.h"

namespace brinvale::sftp {
namespace {

namespace fs = std::filesystem;

using testing::make_wide_tree;
using testing::regular_files_below;

// A stop test that turns true once it has been asked `after` times, and counts the asks.
struct CountingStop {
  int after;
  std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
  StopTest test() const {
    return [after = after, asked = asked] { return ++*asked > after; };
  }
};

// A tree with a link to a folder outside it and a link to a file outside it.
void add_outside_links(const fs::path& tree, const fs::path& outside) {
  fs::create_directories(outside / "keep");
  std::ofstream(outside / "keep" / "precious.txt") << "keep me";
  std::ofstream(outside / "solo.txt") << "me too";
  fs::create_directory_symlink(outside / "keep", tree / "d0" / "to-folder");
  fs::create_symlink(outside / "solo.txt", tree / "to-file");
  fs::create_symlink(outside / "missing", tree / "dangling");
}

// Deletes a tree of `total` files with a stop test that turns true after `after` looks: the
// deletion answers the cancellation, and as every removal is preceded by a look, fewer than
// `after` files are gone.
void expect_stopped_early(const std::function<void(const StopTest&)>& remove, const fs::path& tree, int total,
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

void expect_outside_intact(const fs::path& outside) {
  EXPECT_EQ(client::testing::read_local(outside / "keep" / "precious.txt"), "keep me");
  EXPECT_EQ(client::testing::read_local(outside / "solo.txt"), "me too");
}

TEST(RemoteDeletionWalk, RemovesLinksNotTheirTargets) {
  client::testing::ServerFixture server;
  auto remote = channel_testing::remote_fs_of(server.session());
  const fs::path tree = server.dir() / "tree";
  make_wide_tree(tree, 30);
  add_outside_links(tree, server.dir() / "outside");
  remove_remote_dir_recursive_with_cancel(remote, tree.string() + "/", {});
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  expect_outside_intact(server.dir() / "outside");
}

TEST(RemoteDeletionWalk, StopsBetweenSingleRemovalsWhenCancelled) {
  client::testing::ServerFixture server;
  auto remote = channel_testing::remote_fs_of(server.session());
  const fs::path tree = server.dir() / "tree";
  expect_stopped_early(
      [&](const StopTest& stop) { remove_remote_dir_recursive_with_cancel(remote, tree.string(), stop); },
      tree, 2000, 300);
}

TEST(RemoteDeletionWalk, RefusesTheRootAndReportsWhatCannotBeRemoved) {
  client::testing::ServerFixture server;
  auto remote = channel_testing::remote_fs_of(server.session());
  for (const char* path : {"", "/", "//", ".", ".."}) {
    EXPECT_THROW(remove_remote_dir_recursive_with_cancel(remote, path, {}), OperationError) << path;
  }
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
  const fs::path tree = dir.path() / "tree";
  make_wide_tree(tree, 30);
  add_outside_links(tree, dir.path() / "outside");
  // A link given by itself is removed as a link, too.
  fs::create_directory_symlink(dir.path() / "outside" / "keep", dir.path() / "top-link");
  remove_local_item((dir.path() / "top-link").string(), {});
  remove_local_item(tree.string(), {});
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "top-link")));
  expect_outside_intact(dir.path() / "outside");
}

TEST(LocalDeletion, StopsBetweenSingleRemovalsWhenCancelled) {
  testing::TempDir dir("local-delete");
  const fs::path tree = dir.path() / "tree";
  expect_stopped_early([&](const StopTest& stop) { remove_local_item(tree.string(), stop); }, tree, 5000, 1000);
}

TEST(LocalDeletion, NamesTheItemThatCannotBeExamined) {
  try {
    remove_local_item("", {});
    ADD_FAILURE();
  } catch (const LocalError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Failed to stat local item '': ")) << e.what();
  }
}

}  // namespace
}  // namespace brinvale::sftp

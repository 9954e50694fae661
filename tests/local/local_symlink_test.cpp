// Creating and following local symbolic links: links to folders and files, relative and
// "~" targets, dangling links and loops.
#include "local/symlink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "local/error.h"
#include "local/local_test_helpers.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using testing::local_error_of;

class LocalSymlinkTest : public ::testing::Test {
 protected:
  LocalSymlinkTest() : root_(stdfs::canonical(dir_.path())) {
    stdfs::create_directories(root_ / "real" / "folder");
    std::ofstream(root_ / "real" / "file.txt") << "x";
  }
  std::string text(const std::string& name) const { return (root_ / name).native(); }

  // The order of these members matters: root_ is initialised from dir_, and home_ from root_. HOME
  // then points at the test folder, so "~" texts lead there and not to the real home folder.
  testing::TempDir dir_{"local-symlink"};
  stdfs::path root_;
  testing::ScopedEnv home_{"HOME", root_.native()};
};

TEST_F(LocalSymlinkTest, CreatesLinksHoldingTheNormalisedTarget) {
  // A relative target stays relative after its backslashes are turned; it is not joined to any
  // folder. The system reads it from the folder that holds the link.
  local::create_local_symlink("real\\folder", text("relative"));
  EXPECT_EQ(stdfs::read_symlink(root_ / "relative"), "real/folder");
  // The tilde is expanded in both arguments, and the link stores the full path.
  local::create_local_symlink("~/real/file.txt", "~/to-file");
  EXPECT_EQ(stdfs::read_symlink(root_ / "to-file"), root_ / "real" / "file.txt");
  // Creating a link does not require its target to exist.
  local::create_local_symlink(text("not-there"), text("dangling"));
  EXPECT_TRUE(stdfs::is_symlink(root_ / "dangling"));

  // An existing name is never replaced: the call fails, and the last check of this test confirms
  // that the first link still holds its old text. Missing parent folders are not created either.
  EXPECT_EQ(local_error_of([&] { local::create_local_symlink("x", text("relative")); }),
            "Failed to create symlink: File exists");
  EXPECT_EQ(local_error_of([&] { local::create_local_symlink("x", text("no/parent/link")); }),
            "Failed to create symlink: No such file or directory");
  EXPECT_EQ(stdfs::read_symlink(root_ / "relative"), "real/folder");
}

TEST_F(LocalSymlinkTest, ResolvesWhereALinkLeads) {
  stdfs::create_directory_symlink("real/folder", root_ / "to-folder");
  stdfs::create_symlink(root_ / "real" / "file.txt", root_ / "to-file");
  stdfs::create_symlink("to-folder", root_ / "chain");
  stdfs::create_symlink(root_ / "gone", root_ / "dangling");
  stdfs::create_symlink("loop-b", root_ / "loop-a");
  stdfs::create_symlink("loop-a", root_ / "loop-b");

  // The flag in the expected result is true for a folder and false for a file. "chain" leads to
  // "to-folder" and on to "real/folder", so links are followed to the end and not just one step.
  // Blanks, "~" and a closing slash are cleaned up before resolving.
  const struct {
    std::string path;
    ResolvedSymlink expected;
  } cases[] = {
      {text("to-folder"), {text("real/folder"), true}},
      {text("to-file") + "  ", {text("real/file.txt"), false}},
      {"~/chain", {text("real/folder"), true}},
      {text("real/folder/"), {text("real/folder"), true}},  // not a link: its own canonical path
      {text("real/file.txt"), {text("real/file.txt"), false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(local::resolve_local_symlink(c.path), c.expected);
  }
  // Both failures share one prefix, and only the system's reason tells a missing target from a
  // loop.
  EXPECT_EQ(local_error_of([&] { local::resolve_local_symlink(text("dangling")); }),
            "Target is missing or inaccessible: No such file or directory");
  EXPECT_EQ(local_error_of([&] { local::resolve_local_symlink(text("loop-a")); }),
            "Target is missing or inaccessible: Too many levels of symbolic links");
}

}  // namespace
}  // namespace brinvale

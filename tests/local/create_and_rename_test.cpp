// Creating folders and empty files and renaming items on the local disk; nothing that
// stands at a path is replaced unless overwriting was asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "local/error.h"
#include "local/files.h"
#include "local/local_test_helpers.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using testing::file_contents;
using testing::local_error_of;

// Runs the create and rename calls inside a temporary folder that also serves as HOME, so paths
// starting with "~" land there too. The tests build items with the standard library, call the
// local functions, and then check both the error text and that the items in the way are unchanged.
// The folder is declared before the HOME override because the override is built from its path, and
// it is therefore removed last.
class CreateAndRenameTest : public ::testing::Test {
 protected:
  stdfs::path at(const std::string& name) const { return dir_.path() / name; }
  std::string text(const std::string& name) const { return at(name).native(); }

  testing::TempDir dir_{"create-rename"};
  testing::ScopedEnv home_{"HOME", dir_.path().native()};
};

TEST_F(CreateAndRenameTest, CreatesFoldersWithTheirMissingParents) {
  local::create_local_dir(text("a/b/c"));
  EXPECT_TRUE(stdfs::is_directory(at("a/b/c")));
  local::create_local_dir(text("a/b/c"));  // an existing folder is success
  // Backslashes act as separators and a trailing one is ignored, so this is x/y under HOME.
  local::create_local_dir("~\\x\\y\\");
  EXPECT_TRUE(stdfs::is_directory(at("x/y")));

  std::ofstream(at("plain")) << "keep";
  const std::string in_the_way = text("plain") + "/sub";
  // A position of 0 means the message starts with this text; the system's reason after the colon
  // is left open.
  EXPECT_EQ(local_error_of([&] {
              local::create_local_dir(in_the_way);
            }).rfind("Failed to create local directory '" + in_the_way + "': ", 0),
            0u);
  EXPECT_NE(local_error_of([&] { local::create_local_dir(text("plain")); }), "no error");
  EXPECT_EQ(file_contents(at("plain")), "keep");
  EXPECT_EQ(local_error_of([&] { local::create_local_dir(""); }), "Invalid local path ''");
}

TEST_F(CreateAndRenameTest, CreatesEmptyFilesUnderMissingParentsWithoutReplacingAnything) {
  local::create_local_file(text("p/q/new.txt"), false);
  EXPECT_TRUE(stdfs::is_regular_file(at("p/q/new.txt")));
  EXPECT_EQ(stdfs::file_size(at("p/q/new.txt")), 0u);

  std::ofstream(at("full.txt")) << "content";
  // The message quotes the path as the caller wrote it, with the "~" not expanded.
  EXPECT_EQ(local_error_of([&] { local::create_local_file("~/full.txt", false); }), "File '~/full.txt' already exists");
  EXPECT_EQ(file_contents(at("full.txt")), "content");
  // A folder at the path blocks the file as well, with the same wording.
  EXPECT_EQ(local_error_of([&] { local::create_local_file(text("p"), false); }), "File '" + text("p") + "' already exists");
  // A dangling link is an item standing there: the exclusive create does not write through it.
  stdfs::create_symlink(at("nowhere"), at("dangling"));
  EXPECT_EQ(local_error_of([&] { local::create_local_file(text("dangling"), false); }),
            "File '" + text("dangling") + "' already exists");
  // A create that followed the link would have made its target here.
  EXPECT_FALSE(stdfs::exists(at("nowhere")));

  local::create_local_file(text("full.txt"), true);
  EXPECT_EQ(stdfs::file_size(at("full.txt")), 0u);

  std::ofstream(at("blocker")) << "x";
  // The parent exists but is a file, so the missing folders cannot be made and the system's reason
  // is passed on.
  const std::string under_file = text("blocker") + "/child.txt";
  EXPECT_EQ(local_error_of([&] { local::create_local_file(under_file, false); }),
            "Failed to create local file '" + under_file + "': Not a directory");
}

TEST_F(CreateAndRenameTest, RenamesAndNeverReplacesAnExistingItem) {
  std::ofstream(at("one.txt")) << "one";
  local::rename_local(text("one.txt"), "~/renamed.txt");
  EXPECT_FALSE(stdfs::exists(at("one.txt")));
  EXPECT_EQ(file_contents(at("renamed.txt")), "one");

  std::ofstream(at("two.txt")) << "two";
  // The message names both paths and then repeats the target as the item that stands in the way.
  EXPECT_EQ(local_error_of([&] { local::rename_local(text("renamed.txt"), text("two.txt")); }),
            "Failed to rename local file from '" + text("renamed.txt") + "' to '" + text("two.txt") + "': '" +
                text("two.txt") + "' already exists");
  EXPECT_EQ(file_contents(at("renamed.txt")), "one");
  EXPECT_EQ(file_contents(at("two.txt")), "two");

  stdfs::create_directories(at("dir-a/inner"));
  // The target is left empty on purpose: a plain POSIX rename replaces an empty folder without an
  // error, so only a check against existing items makes this case fail.
  stdfs::create_directories(at("dir-b"));
  EXPECT_NE(local_error_of([&] { local::rename_local(text("dir-a"), text("dir-b")); }), "no error");
  EXPECT_TRUE(stdfs::exists(at("dir-a/inner")));
  local::rename_local(text("dir-a"), text("dir-c"));
  EXPECT_TRUE(stdfs::exists(at("dir-c/inner")));

  const std::string missing = text("missing");
  EXPECT_EQ(
      local_error_of([&] { local::rename_local(missing, text("elsewhere")); }),
      "Failed to rename local file from '" + missing + "' to '" + text("elsewhere") + "': No such file or directory");
  // A blank target is refused before anything moves; the source must still be there.
  EXPECT_EQ(local_error_of([&] { local::rename_local(text("two.txt"), " "); }), "Invalid local path ' '");
  EXPECT_TRUE(stdfs::exists(at("two.txt")));
}

}  // namespace
}  // namespace brinvale

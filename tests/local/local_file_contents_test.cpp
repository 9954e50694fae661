// Reading and writing whole local files: text, bytes, empty files, invalid UTF-8, missing
// folders, the home folder through "~/", blanks around a path, and a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "local/error.h"
#include "local/files.h"
#include "local/local_test_helpers.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using testing::file_contents;
using testing::names_in;
using testing::local_error_of;

// Writes and reads whole files in a temporary folder that is also HOME, and compares contents,
// exact error texts and the names left in the folder. The last test moves to a small mounted disk
// to make a write run out of space, then shows that a write that fits goes through a link and
// keeps the mode.
class LocalFileContentsTest : public ::testing::Test {
 protected:
  testing::TempDir dir_{"local-contents"};
  testing::ScopedEnv home_{"HOME", dir_.path().native()};
};

TEST_F(LocalFileContentsTest, WritesAndReadsTextAndBytes) {
  const std::string text = "line one\nzweite Zeile \xC3\xBC\n";
  local::write_local_file_text("~/notes.txt", text);
  EXPECT_EQ(file_contents(dir_.path() / "notes.txt"), text);
  // The blanks around the path are dropped before the file is looked up.
  EXPECT_EQ(local::read_local_file_text("  " + (dir_.path() / "notes.txt").native() + "\t"), text);
  const auto bytes = local::read_local_file_binary("~/notes.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

  // Writing replaces the whole content, also with nothing.
  local::write_local_file_text("~/notes.txt", "");
  EXPECT_EQ(stdfs::file_size(dir_.path() / "notes.txt"), 0u);
  EXPECT_EQ(local::read_local_file_text("~/notes.txt"), "");
  EXPECT_TRUE(local::read_local_file_binary("~/notes.txt").empty());
}

TEST_F(LocalFileContentsTest, ReportsEachFailureWithItsOwnText) {
  // The byte 0xE9 starts a multi-byte character in UTF-8, but nothing follows it, so the text read
  // must refuse the file.
  std::ofstream(dir_.path() / "latin1", std::ios::binary) << "caf\xE9";
  const auto latin1 = (dir_.path() / "latin1").native();
  EXPECT_EQ(local_error_of([&] { local::read_local_file_text(latin1); }),
            "Failed to read local file: stream did not contain valid UTF-8");
  // Bytes are bytes.
  EXPECT_EQ(local::read_local_file_binary(latin1).size(), 4u);

  // The parent folder is missing too. Unlike creating a file, writing one does not make the
  // folders above it, which the check after the write confirms.
  const auto missing = (dir_.path() / "missing" / "x.txt").native();
  EXPECT_EQ(local_error_of([&] { local::write_local_file_text(missing, "x"); }),
            "Failed to write local file: No such file or directory");
  EXPECT_FALSE(stdfs::exists(dir_.path() / "missing"));
  EXPECT_EQ(local_error_of([&] { local::read_local_file_text(missing); }),
            "Failed to read local file: No such file or directory");
  // The byte reader reports opening and reading as separate steps, while the text reader has one
  // wording for both.
  EXPECT_EQ(local_error_of([&] { local::read_local_file_binary(missing); }),
            "Failed to open local file: No such file or directory");
  // Opening a folder for reading succeeds on Linux and only the read fails, so the message speaks
  // of reading.
  EXPECT_EQ(local_error_of([&] { local::read_local_file_binary(dir_.path().native()); }),
            "Failed to read local file: Is a directory");
  EXPECT_EQ(local_error_of([&] { local::write_local_file_text("  ", "x"); }), "Invalid local path '  '");
}

TEST_F(LocalFileContentsTest, AWriteThatDoesNotFitLeavesTheOldText) {
  // 64 KiB of space against the 200 KiB text below: the write is sure to fail on the way.
  testing::SmallDisk disk(64 * 1024);
  // The mount may not be possible where the tests run; the test is then skipped with the reason
  // and does not fail.
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const stdfs::path notes = disk.path() / "notes.txt";
  std::ofstream(notes, std::ios::binary) << "the old text";
  // Mode 0640, set explicitly so that the check at the end can tell a kept mode from a default
  // one.
  stdfs::permissions(notes, stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_EQ(local_error_of([&] { local::write_local_file_text(notes.native(), std::string(200 * 1024, 'n')); }),
            "Failed to write local file: No space left on device");
  EXPECT_EQ(file_contents(notes), "the old text");
  // The failed write must leave no partial file beside the old one.
  EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"notes.txt"});

  // A text that fits replaces it whole, with the file's mode; through a link, the file the link
  // names is replaced and the link stays.
  stdfs::create_symlink(notes, disk.path() / "link");
  local::write_local_file_text((disk.path() / "link").native(), "the new text");
  EXPECT_EQ(file_contents(notes), "the new text");
  // Replacing the path as given would have turned the link into a plain file.
  EXPECT_TRUE(stdfs::is_symlink(disk.path() / "link"));
  EXPECT_EQ(stdfs::status(notes).permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"link", "notes.txt"}));
}

}  // namespace
}  // namespace brinvale

// Reading and writing whole local files: text, bytes, empty files, invalid UTF-8, missing
// folders, the home folder through "~/" and blanks around a path.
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

namespace fs = std::filesystem;
using testing::file_contents;
using testing::local_error_of;

class LocalFileContentsTest : public ::testing::Test {
 protected:
  testing::TempDir dir_{"local-contents"};
  testing::ScopedEnv home_{"HOME", dir_.path().native()};
};

TEST_F(LocalFileContentsTest, WritesAndReadsTextAndBytes) {
  const std::string text = "line one\nzweite Zeile \xC3\xBC\n";
  sftp::write_local_file_text("~/notes.txt", text);
  EXPECT_EQ(file_contents(dir_.path() / "notes.txt"), text);
  EXPECT_EQ(sftp::read_local_file_text("  " + (dir_.path() / "notes.txt").native() + "\t"), text);
  const auto bytes = sftp::read_local_file_binary("~/notes.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

  // Writing replaces the whole content, also with nothing.
  sftp::write_local_file_text("~/notes.txt", "");
  EXPECT_EQ(fs::file_size(dir_.path() / "notes.txt"), 0u);
  EXPECT_EQ(sftp::read_local_file_text("~/notes.txt"), "");
  EXPECT_TRUE(sftp::read_local_file_binary("~/notes.txt").empty());
}

TEST_F(LocalFileContentsTest, ReportsEachFailureWithItsOwnText) {
  std::ofstream(dir_.path() / "latin1", std::ios::binary) << "caf\xE9";
  const auto latin1 = (dir_.path() / "latin1").native();
  EXPECT_EQ(local_error_of([&] { sftp::read_local_file_text(latin1); }),
            "Failed to read local file: stream did not contain valid UTF-8");
  // Bytes are bytes.
  EXPECT_EQ(sftp::read_local_file_binary(latin1).size(), 4u);

  const auto missing = (dir_.path() / "missing" / "x.txt").native();
  EXPECT_EQ(local_error_of([&] { sftp::write_local_file_text(missing, "x"); }),
            "Failed to write local file: No such file or directory");
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
  EXPECT_EQ(local_error_of([&] { sftp::read_local_file_text(missing); }),
            "Failed to read local file: No such file or directory");
  EXPECT_EQ(local_error_of([&] { sftp::read_local_file_binary(missing); }),
            "Failed to open local file: No such file or directory");
  EXPECT_EQ(local_error_of([&] { sftp::read_local_file_binary(dir_.path().native()); }),
            "Failed to read local file: Is a directory");
  EXPECT_EQ(local_error_of([&] { sftp::write_local_file_text("  ", "x"); }), "Invalid local path '  '");
}

}  // namespace
}  // namespace brinvale

// The whole-file memory limits of the local reads: exactly the limit passes, one byte
// more is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "local/error.h"
#include "local/files.h"
#include "local/local_test_helpers.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using testing::local_error_of;

// Writes files of an exact size and reads them back through the text and the byte reader, each of
// which has its own limit. The content is plain "a", which is valid UTF-8, so the size alone can
// make the text read fail.
void write_sized(const stdfs::path& path, std::uint64_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'a');
}

TEST(FileSizeLimitsTest, TextReadsStopAtTenMebibytes) {
  testing::TempDir dir{"text-limit"};
  const auto at_limit = (dir.path() / "at").native();
  const auto over = (dir.path() / "over").native();
  // 10 * 1024 * 1024 = 10485760, so the limit counts in units of 1024 although the message says
  // MB.
  write_sized(at_limit, 10485760);
  write_sized(over, 10485761);
  EXPECT_EQ(local::read_local_file_text(at_limit).size(), 10485760u);
  EXPECT_EQ(local_error_of([&] { local::read_local_file_text(over); }), "File exceeds 10 MB text editor limit");
}

TEST(FileSizeLimitsTest, ByteReadsStopAtTwentyFiveMebibytes) {
  testing::TempDir dir{"binary-limit"};
  const auto at_limit = (dir.path() / "at").native();
  const auto over = (dir.path() / "over").native();
  // 25 * 1024 * 1024 = 26214400; the next file is one byte larger.
  write_sized(at_limit, 26214400);
  write_sized(over, 26214401);
  EXPECT_EQ(local::read_local_file_binary(at_limit).size(), 26214400u);
  EXPECT_EQ(local_error_of([&] { local::read_local_file_binary(over); }), "File exceeds 25 MB in-memory limit");
}

}  // namespace
}  // namespace brinvale

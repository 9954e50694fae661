// Folder sizes: the local walk against du, and the reading of the server's answer.
#include "tools/dir_size.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "local/error.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;

TEST(DirSizeOutput, FirstWordAsAnUnsignedNumber) {
  struct Case {
    const char* output;
    std::optional<std::uint64_t> size;
  };
  // 18446744073709551615 is the largest 64-bit value; one more gives no size instead of wrapping
  // to 0. A plus sign is accepted, a minus sign is not. "2.14748e+09" is refused as a whole, since
  // stopping at its first digit would report 2 bytes.
  const std::vector<Case> cases = {
      {"123456\t/srv/data\n", 123456},
      {"+5\n", 5},
      {"  42", 42},
      {"18446744073709551615 x", 18446744073709551615ull},
      {"18446744073709551616 x", std::nullopt},
      {"", std::nullopt},
      {"-5\t.", std::nullopt},
      {"2.14748e+09\n", std::nullopt},
      {"du: cannot read", std::nullopt},
      // the byte form printed its total and failed, so the fallback added its own line
      {"4096\t.\n4\n", 4096},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::parse_dir_size_output(c.output), c.size) << c.output;
}

TEST(DirSizeCommand, QuotesThePathInBothFormsAndPrintsWholeNumbers) {
  // The -b form of GNU du counts bytes. The fallback counts units of 1024 bytes, so awk
  // multiplies. The "%.0f" matters: awk's plain print would turn 2147483648 into 2.14748e+09,
  // which the parser rejects.
  EXPECT_EQ(tools::remote_dir_size_command("it's").value(),
            "du -sb -- 'it'\\''s' 2>/dev/null || (du -sk -- 'it'\\''s' 2>/dev/null | "
            "awk '{printf \"%.0f\\n\", $1 * 1024}')");
  EXPECT_EQ(tools::remote_dir_size_command(std::string("a\0b", 3)), std::nullopt);
}

TEST(LocalDirSize, CountsFilesAndLinksWithoutFollowingThem) {
  testing::TempDir dir("dir-size");
  const stdfs::path root = dir.path() / "root";
  stdfs::create_directories(root / "a" / "b");
  std::ofstream(root / "ten") << "0123456789";
  std::ofstream(root / "a" / "b" / "three") << "abc";
  stdfs::create_directories(dir.path() / "big");
  std::ofstream(dir.path() / "big" / "file") << std::string(100000, 'x');
  stdfs::create_directory_symlink("../big", root / "a" / "to-big");
  // The sum is 10 + 3 + 6 = 19 bytes. A link counts with the length of its target text, and
  // folders add nothing.
  EXPECT_EQ(tools::get_local_dir_size(root.string()), 10u + 3u + std::string("../big").size());
  // Only what lies below the path is counted, so a plain file gives 0, whereas a missing path is
  // an error.
  EXPECT_EQ(tools::get_local_dir_size((root / "ten").string()), 0u);
  const std::string missing = (root / "nope").string();
  try {
    tools::get_local_dir_size(missing);
    ADD_FAILURE() << "a missing path has a size";
  } catch (const local::LocalError& e) {
    EXPECT_EQ(std::string(e.what()), "Path '" + missing + "' does not exist");
  }
}

}  // namespace
}  // namespace brinvale

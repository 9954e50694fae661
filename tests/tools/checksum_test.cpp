// Digests of local files and the reading of the server's checksum line.
#include "tools/checksum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "local/error.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;

TEST(ChecksumAlgorithm, OnlyMd5InAnyCaseSelectsMd5) {
  for (const char* name : {"md5", "MD5", "Md5", "mD5"}) EXPECT_TRUE(tools::selects_md5(name)) << name;
  // The whole name must match, so a trailing blank or a missing digit is enough to lose MD5.
  for (const char* name : {"sha256", "sha1", "", "md5 ", "md"}) EXPECT_FALSE(tools::selects_md5(name)) << name;
}

TEST(ChecksumOutput, FirstWordWithoutLeadingBackslashes) {
  EXPECT_EQ(tools::parse_checksum_output("d41d8cd98f00b204e9800998ecf8427e  file\n"),
            "d41d8cd98f00b204e9800998ecf8427e");
  // GNU md5sum puts a backslash before the digest when it had to escape the file name, as with the
  // line break here. It is not part of the digest.
  EXPECT_EQ(tools::parse_checksum_output("\\d41d8cd98f00b204e9800998ecf8427e  a\\nb\n"),
            "d41d8cd98f00b204e9800998ecf8427e");
  // The first word consists of backslashes only, so nothing is left once they are removed.
  EXPECT_EQ(tools::parse_checksum_output("\\\\ x"), std::nullopt);
  EXPECT_EQ(tools::parse_checksum_output(" \n"), std::nullopt);
  // md5sum is the GNU tool and md5 -q the BSD one, which prints the bare digest. Taking the first
  // word suits both.
  EXPECT_EQ(tools::remote_checksum_command("it's", "MD5").value(),
            "md5sum -- 'it'\\''s' 2>/dev/null || md5 -q -- 'it'\\''s' 2>/dev/null");
  // Any name other than MD5 gets SHA-256, even "sha1".
  EXPECT_EQ(tools::remote_checksum_command("f", "sha1").value(),
            "sha256sum -- 'f' 2>/dev/null || shasum -a 256 -- 'f' 2>/dev/null");
}

TEST(LocalChecksum, DigestsAndFailures) {
  testing::TempDir dir("checksum");
  const stdfs::path file = dir.path() / "abc";
  std::ofstream(file) << "abc";
  // These are the published digests of the three bytes "abc", so the file must have no line break
  // at its end.
  EXPECT_EQ(tools::calculate_local_checksum(file.string(), "md5"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(tools::calculate_local_checksum(file.string(), "sha256"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  struct Case {
    std::string path;
    std::string error;
  };
  // A missing path gets a message of its own, while a folder is found and fails only when read,
  // with the system's text for the error.
  const std::vector<Case> cases = {
      {(dir.path() / "nope").string(), "File '" + (dir.path() / "nope").string() + "' does not exist"},
      {dir.path().string(), "Failed to read file: Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      tools::calculate_local_checksum(c.path, "md5");
      ADD_FAILURE() << c.path;
    } catch (const local::LocalError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace brinvale

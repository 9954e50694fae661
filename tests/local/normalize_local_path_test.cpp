// The local path normaliser: tilde, backslashes, drive letters, slash clean-up, and the
// texts it refuses instead of putting another path in their place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "local/error.h"
#include "local/path.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using local::LocalPathContext;
using testing::TempDir;

struct Case {
  const char* input;
  std::optional<std::string> expected;  // nothing: refused
};

class NormalizeLocalPathTest : public ::testing::Test {
 protected:
  NormalizeLocalPathTest() {
    // Only "c" exists under the mount root, in lower case. "C:" and "c:" can therefore be mapped,
    // while "Q:" has no match.
    std::filesystem::create_directories(mounts_.path() / "c");
    with_home_.home = "/home/ann";
    with_home_.mount_root = mounts_.path();
    // The home folder is left unset here, which is what separates the two contexts.
    without_home_.mount_root = mounts_.path();
  }

  // Runs each text through the normaliser and compares both forms of the result, the text and the
  // native path, which must agree. An unexpected refusal ends the whole table, because ASSERT
  // returns from this function before the empty result could be read.
  void check(const std::vector<Case>& cases, const LocalPathContext& context) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("input: \"") + c.input + "\"");
      auto result = local::try_normalize_local_path(c.input, context);
      if (!c.expected) {
        // The streamed text is evaluated only when the check fails, which is when the result does
        // hold a value.
        EXPECT_FALSE(result.has_value()) << result->text;
        continue;
      }
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->text, *c.expected);
      EXPECT_EQ(result->native.native(), *c.expected);
    }
  }

  std::string mount(const std::string& rest) const { return (mounts_.path() / "c").native() + rest; }

  TempDir mounts_{"normalize-mnt"};
  LocalPathContext with_home_;
  LocalPathContext without_home_;
};

TEST_F(NormalizeLocalPathTest, ExpandsTildeTurnsBackslashesAndCleansSlashes) {
  // The tilde counts only as the first character and only alone or before a slash or backslash, so
  // "~ann/x" and "/a/~/b" stay. Clean-up removes repeated and closing slashes but leaves "." and
  // ".." in place, since dropping ".." from the text could change the meaning where a link is
  // involved. A path of nothing but slashes becomes "/", not an empty text.
  check(
      {
          {"~", "/home/ann"},
          {"~/", "/home/ann"},
          {"~/docs/", "/home/ann/docs"},
          {"~\\a\\b", "/home/ann/a/b"},
          {"  /var/log  ", "/var/log"},
          {"\t/var/log\n", "/var/log"},
          {"\xE3\x80\x80/srv\xC2\xA0", "/srv"},  // ideographic space, no-break space
          {"~ann/x", "~ann/x"},
          {"/a/~/b", "/a/~/b"},
          {"//a///b//", "/a/b"},
          {"/", "/"},
          {"\\", "/"},
          {"////", "/"},
          {"relative/./path/../x", "relative/./path/../x"},
          {"a\\b", "a/b"},
          {"1:/x", "1:/x"},
          {"\xC3\xA9:/x", "\xC3\xA9:/x"},  // a non-ASCII letter is no drive letter
      },
      with_home_);
}

TEST_F(NormalizeLocalPathTest, WithoutAHomeFolderTildeTextsStay) {
  // Only the tilde step is skipped without a home folder; slashes are still cleaned, so "~//a"
  // becomes "~/a".
  check({{"~", "~"}, {"~/docs/", "~/docs"}, {"~//a", "~/a"}}, without_home_);
  EXPECT_EQ(local::get_default_local_path(without_home_), "/");
}

TEST_F(NormalizeLocalPathTest, MapsDriveLettersToTheirMountedFolder) {
  // The letter's case does not matter, but the rest of the path keeps its own: "C:\Users\ann"
  // becomes "/Users/ann" under the mounted "c" folder. A bare "C:" gives that folder itself,
  // without a closing slash.
  check(
      {
          {"C:\\Users\\ann", mount("/Users/ann")},
          {"c:/Users", mount("/Users")},
          {"C:", mount("")},
          {"C:///", mount("")},
          {"C:\\\\x\\\\", mount("/x")},
      },
      with_home_);
}

TEST_F(NormalizeLocalPathTest, RefusesBlankTextsAndUnmatchedDriveLetters) {
  check({{"", std::nullopt},
         {"   ", std::nullopt},
         {"\t\n", std::nullopt},
         {"Q:\\Temp", std::nullopt},
         {"q:", std::nullopt}},
        with_home_);
  try {
    local::normalize_to_native_path(" Q:\\Temp", with_home_);
    FAIL() << "expected a refusal";
  } catch (const local::LocalError& e) {
    // The message quotes the text as received, including its leading blank, and not a trimmed
    // form.
    EXPECT_STREQ(e.what(), "Invalid local path ' Q:\\Temp'");
  }
  EXPECT_THROW(local::normalize_to_native_path("", with_home_), local::LocalError);
  // A NUL byte would cut the path short at the system call.
  EXPECT_FALSE(local::try_normalize_local_path(std::string("/tmp/a\0/etc/passwd", 18), with_home_).has_value());
}

TEST_F(NormalizeLocalPathTest, KeepsAnUnmatchedDriveLetterPathThatExistsAsWritten) {
  TempDir work{"normalize-cwd"};
  // A colon is a legal character in a POSIX file name, so a folder can really be called "q:". The
  // text is relative and is looked up from the working directory, which is why the test has to
  // change it.
  std::filesystem::create_directories(work.path() / "q:" / "data");
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(work.path());
  auto result = local::try_normalize_local_path("q:\\data\\", with_home_);
  // The working directory belongs to the whole process. It is restored before the first ASSERT,
  // which could otherwise return early and leave later tests in the wrong folder.
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->text, "q:/data");
}

}  // namespace
}  // namespace brinvale

// The atomic writer and the new files it writes into: nothing that stands at a new file's
// name is ever opened or followed, every writer gets a name of its own, and a replacement
// leaves the old file or the new one, never anything beside them.
#include "app/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace brinvale::app {
namespace {

namespace stdfs = std::filesystem;
using testing::file_contents;
using testing::names_in;

void write(const stdfs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t mode_of(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(AtomicWrite, ANewFileIsNeverMadeWhereSomethingStands) {
  testing::TempDir dir("atomic-new");
  write(dir.path() / "precious.txt", "precious");
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"a file", [&](const stdfs::path& at) { write(at, "stale"); }},
      {"a link to a file", [&](const stdfs::path& at) { stdfs::create_symlink(dir.path() / "precious.txt", at); }},
      {"a link to nothing", [&](const stdfs::path& at) { stdfs::create_symlink(dir.path() / "made-through-link", at); }},
      {"a folder", [&](const stdfs::path& at) { stdfs::create_directory(at); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path at = dir.path() / ("planted-" + std::to_string(++n));
    c.plant(at);
    const int fd = create_new_file(at, 0600);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(fd, -EEXIST);
  }
  EXPECT_EQ(file_contents(dir.path() / "precious.txt"), "precious");
  EXPECT_EQ(file_contents(dir.path() / "planted-1"), "stale");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir.path() / "made-through-link")));

  const int fd = create_new_file(dir.path() / "fresh", 0640);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(dir.path() / "fresh")));
}

TEST(AtomicWrite, EachNewFileBesideATargetHasANameOfItsOwnThatFitsTheFolder) {
  testing::TempDir dir("atomic-beside");
  std::set<stdfs::path> seen;
  std::string long_text = std::string(121, 'x');
  for (int i = 0; i < 100; ++i) long_text += "\xc3\xbc";  // a name of 321 bytes, cut between two characters
  for (const std::string& name : {std::string("vault.json"), std::string(255, 'n'), long_text}) {
    for (int i = 0; i < 20; ++i) {
      const FileBeside made = create_file_beside(dir.path() / name, 0600);
      ASSERT_GE(made.fd, 0) << made.error;
      ::close(made.fd);
      EXPECT_EQ(made.path.parent_path(), dir.path());
      const std::string made_name = made.path.filename().string();
      EXPECT_TRUE(made_name.starts_with(".")) << made_name;
      EXPECT_TRUE(made_name.ends_with(".tmp")) << made_name;
      EXPECT_LE(made_name.size(), 255u);
      EXPECT_TRUE(is_valid_utf8(made_name)) << made_name;
      EXPECT_TRUE(seen.insert(made.path).second) << "a name given twice: " << made_name;
    }
  }
}

TEST(AtomicWrite, AReplacementLeavesTheNewFileOrTheOldOneAndNothingBeside) {
  testing::TempDir dir("atomic-replace");
  const stdfs::path target = dir.path() / "store.json";
  write(target, "old");
  ::chmod(target.c_str(), 0640);
  struct stat old {};
  ASSERT_EQ(::stat(target.c_str(), &old), 0);

  EXPECT_FALSE(replace_file_atomically(target, "new", 0600));
  EXPECT_EQ(file_contents(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  // Replacing a file of the user's keeps that file's mode.
  EXPECT_FALSE(replace_file_atomically(target, "newer", 0600, &old));
  EXPECT_EQ(file_contents(target), "newer");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});

  // A link at the target is replaced, never written through.
  write(dir.path() / "elsewhere", "elsewhere");
  stdfs::remove(target);
  stdfs::create_symlink(dir.path() / "elsewhere", target);
  EXPECT_FALSE(replace_file_atomically(target, "new", 0600));
  EXPECT_FALSE(stdfs::is_symlink(target));
  EXPECT_EQ(file_contents(dir.path() / "elsewhere"), "elsewhere");

  // A rename that fails (a folder with something in it at the target) leaves the folder and
  // removes the new file.
  const stdfs::path blocked = dir.path() / "blocked";
  stdfs::create_directories(blocked / "inside");
  const auto failed = replace_file_atomically(blocked, "x", 0600);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->step, AtomicWriteFailure::Step::Rename);
  EXPECT_TRUE(stdfs::is_directory(blocked / "inside"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blocked", "elsewhere", "store.json"}));

  // A folder that is not there makes no file at all.
  const auto nowhere = replace_file_atomically(dir.path() / "missing" / "f", "x", 0600);
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->step, AtomicWriteFailure::Step::Create);
  EXPECT_EQ(nowhere->error, ENOENT);
}

}  // namespace
}  // namespace brinvale::app

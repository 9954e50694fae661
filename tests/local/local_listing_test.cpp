// The local listing of a fixture folder: order, types, link targets, sizes, times and
// display paths, and how the folder is chosen.
#include "local/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local/error.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using local::LocalFileEntry;
using testing::TempDir;

void write_file(const stdfs::path& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// With of_link the link's own time is set; without AT_SYMLINK_NOFOLLOW the call would change the
// file the link leads to. A failed ASSERT here leaves only this helper, so the calling test still
// runs on.
void set_mtime(const stdfs::path& path, time_t seconds, bool of_link = false) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, of_link ? AT_SYMLINK_NOFOLLOW : 0), 0);
}

std::string listing_error(const std::optional<std::string>& dir, const local::LocalPathContext& context) {
  try {
    local::list_local_dir(dir, context);
  } catch (const local::LocalError& e) {
    return e.what();
  }
  return "no error";
}

class LocalListingTest : public ::testing::Test {
 protected:
  LocalListingTest() {
    // Listings report canonical paths, so the expected paths must start from a canonical root too.
    // Otherwise a temporary folder reached through a link would fail the comparisons.
    root_ = stdfs::canonical(dir_.path());
    context_.home = (root_ / "home").native();
    // This folder stays empty, so no drive letter has a matching folder in these tests.
    context_.mount_root = root_ / "mnt";
    // "inside" is the only entry of the home folder, which lets a test recognise that the listing
    // fell back to it.
    stdfs::create_directories(root_ / "home" / "inside");
    stdfs::create_directories(root_ / "mnt");
  }

  TempDir dir_{"local-listing"};
  stdfs::path root_;
  local::LocalPathContext context_;
};

TEST_F(LocalListingTest, ListsEntriesInListingOrderWithTheirOwnMetadata) {
  const stdfs::path f = root_ / "fixture";
  stdfs::create_directories(f / "B");
  stdfs::create_directories(f / "a");
  write_file(f / "c", 3);
  write_file(f / "A", 10);
  write_file(f / "file10", 1);
  write_file(f / "file9", 2);
  write_file(f / ".config", 0);
  stdfs::create_symlink("a", f / "link-to-dir");
  // On POSIX a backslash is an ordinary character in a link's text, so the link holds it exactly
  // as written here. The listing is expected to show it as "../elsewhere/gone".
  stdfs::create_symlink("..\\elsewhere\\gone", f / "dangling");
  write_file(f / "old", 1);
  set_mtime(f / "A", 1700000000);
  set_mtime(f / "old", -86400);
  // The link gets a time of its own, so the check below can tell its metadata from that of folder
  // "a".
  set_mtime(f / "link-to-dir", 1600000000, true);

  const auto listing = local::list_local_dir(f.native() + "/", context_);
  EXPECT_EQ(listing.path, f.native());
  std::vector<std::string> names;
  for (const auto& e : listing.entries) names.push_back(e.name);
  // Folders come first, then everything else, both without regard to case: "a" before "B", "A"
  // before "c". "link-to-dir" sorts among the files because a link does not count as a folder.
  // Names compare character by character, so "file10" precedes "file9" ('1' is below '9').
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", ".config", "A", "c", "dangling", "file10", "file9",
                                             "link-to-dir", "old"}));

  // A missing name is recorded as a failure and an empty entry is returned, so the remaining
  // checks still run. ASSERT macros cannot be used here, since they need a function returning
  // void.
  auto find = [&](const std::string& name) {
    for (const auto& e : listing.entries) {
      if (e.name == name) return e;
    }
    ADD_FAILURE() << name << " not listed";
    return LocalFileEntry{};
  };
  const LocalFileEntry file_a = find("A");
  EXPECT_EQ(file_a.path, (f / "A").native());
  EXPECT_FALSE(file_a.is_dir);
  EXPECT_FALSE(file_a.is_symlink);
  EXPECT_EQ(file_a.symlink_target, std::nullopt);
  EXPECT_EQ(file_a.size, 10u);
  EXPECT_EQ(file_a.modified, 1700000000u);

  const LocalFileEntry dir_a = find("a");
  EXPECT_TRUE(dir_a.is_dir);
  EXPECT_FALSE(dir_a.is_symlink);

  const LocalFileEntry link = find("link-to-dir");
  EXPECT_FALSE(link.is_dir);
  EXPECT_TRUE(link.is_symlink);
  EXPECT_EQ(link.symlink_target, "a");
  EXPECT_EQ(link.size, 1u);  // the link's own size: the length of its text
  EXPECT_EQ(link.modified, 1600000000u);

  const LocalFileEntry dangling = find("dangling");
  EXPECT_TRUE(dangling.is_symlink);
  EXPECT_EQ(dangling.symlink_target, "../elsewhere/gone");

  // The time was set to -86400, one day before the epoch, and is reported as 0 instead of a
  // negative or wrapped value.
  EXPECT_EQ(find("old").modified, 0u);  // before 1970
}

TEST_F(LocalListingTest, ResolvesTheFolderToItsCanonicalForm) {
  stdfs::create_directories(root_ / "real" / "sub");
  write_file(root_ / "real" / "sub" / "x", 1);
  stdfs::create_symlink(root_ / "real", root_ / "via-link");
  // Three things are undone at once: the blanks around the text, the ".." step and the link.
  // "via-link/sub/../sub" ends as "real/sub", and the entry's path is built on that form.
  const auto listing =
      local::list_local_dir("  " + (root_ / "via-link" / "sub" / ".." / "sub").native() + "  ", context_);
  EXPECT_EQ(listing.path, (root_ / "real" / "sub").native());
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].path, (root_ / "real" / "sub" / "x").native());
  EXPECT_EQ(local::list_local_dir("/", context_).path, "/");
}

TEST_F(LocalListingTest, ChoosesTheDefaultFolderOnlyForNoTextOrAnUnmatchedDriveLetter) {
  const std::string home = (root_ / "home").native();
  // The last text has no drive letter at its start, yet it also falls back to the home folder. An
  // absent value, an empty text and a blank one are treated alike.
  for (const std::optional<std::string>& dir :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("   "),
        std::optional<std::string>("Q:\\Temp"), std::optional<std::string>("/no/such:thing")}) {
    SCOPED_TRACE(dir.value_or("(absent)"));
    const auto listing = local::list_local_dir(dir, context_);
    EXPECT_EQ(listing.path, home);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "inside");
  }
}

TEST_F(LocalListingTest, ReportsMissingFoldersAndFilesGivenAsFolders) {
  const std::string missing = (root_ / "nope").native();
  // A missing folder and a plain file fail with different messages: the first is refused as a
  // directory name, the second exists but cannot be read as a folder, so the system's reason is
  // added.
  EXPECT_EQ(listing_error(missing, context_), "Invalid local directory '" + missing + "'");
  write_file(root_ / "plain", 1);
  EXPECT_EQ(listing_error((root_ / "plain").native(), context_),
            "Failed to read local directory '" + (root_ / "plain").native() + "': Not a directory");
}

TEST_F(LocalListingTest, ReplacesInvalidUtf8InNamesAndPaths) {
  const stdfs::path f = root_ / "odd";
  stdfs::create_directories(f);
  // The byte 0xFF cannot occur in UTF-8, so it comes back as U+FFFD, the bytes EF BF BD. The
  // reported path therefore no longer names the file on disk. The escape ends at "n" because that
  // is no hex digit; a following letter from a to f would be taken into it.
  write_file(f / "bad\xFFname", 1);
  const auto listing = local::list_local_dir(f.native(), context_);
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "bad\xEF\xBF\xBDname");
  EXPECT_EQ(listing.entries[0].path, f.native() + "/bad\xEF\xBF\xBDname");
}

}  // namespace
}  // namespace brinvale

// The metadata of dropped local paths: links followed, unreadable paths left out, order
// kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local/metadata.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;

TEST(PathsMetadataTest, DescribesEachExistingPathInTheOrderGiven) {
  testing::TempDir dir{"paths-metadata"};
  const stdfs::path root = dir.path();
  stdfs::create_directories(root / "folder");
  std::ofstream(root / "file.bin", std::ios::binary) << std::string(42, 'z');
  const timespec times[2] = {{1650000000, 0}, {1650000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "file.bin").c_str(), times, 0), 0);
  stdfs::create_directory_symlink(root / "folder", root / "link-to-folder");
  stdfs::create_symlink(root / "gone", root / "dangling");

  // Seven paths go in and four entries come out: the missing path, the dangling link and the empty
  // text are left out without an error. Later results therefore move up, and an index in the
  // result does not match the index in the input.
  const auto entries = local::get_paths_metadata({(root / "file.bin").native() + " ", (root / "missing").native(),
                                                 (root / "link-to-folder").native(), (root / "dangling").native(), "",
                                                 "/", (root / "folder" / "..").native()});
  ASSERT_EQ(entries.size(), 4u);
  // The blank after the first path is trimmed, so it does not appear in the entry's path.
  EXPECT_EQ(entries[0], (local::LocalFileEntry{"file.bin", (root / "file.bin").native(), false, false, std::nullopt, 42,
                                              1650000000}));
  // The name is that of the link, while the other fields describe the folder it leads to. This
  // differs from a folder listing, which reports the link itself. A folder's size is given as 0.
  EXPECT_EQ(entries[1].name, "link-to-folder");
  EXPECT_TRUE(entries[1].is_dir);
  EXPECT_FALSE(entries[1].is_symlink);
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_EQ(entries[2].name, "/");
  EXPECT_EQ(entries[2].path, "/");
  EXPECT_TRUE(entries[2].is_dir);
  // A path ending in ".." has no last name: the text as received stands in.
  EXPECT_EQ(entries[3].name, (root / "folder" / "..").native());
}

TEST(PathsMetadataTest, TakesTheLastNameOfAPath) {
  // Repeated slashes and a closing "." are ignored, so "/a/b/." gives "b". The root, "." alone and
  // a path ending in ".." give no name.
  const struct {
    const char* path;
    std::optional<std::string> name;
  } cases[] = {{"/a/b", "b"},           {"/a/b/.", "b"},     {"rel", "rel"}, {"/", std::nullopt},
               {"/a/..", std::nullopt}, {".", std::nullopt}, {"a//b", "b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(local::last_component(c.path), c.name);
  }
}

}  // namespace
}  // namespace brinvale

// The change notifier on a real folder: what it reports for writes, renames into place, new
// and moved-in folders, what it leaves out, and how it says that it could not hold it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/temp_dir.h"
#include "support/trees.h"
#include "watch/folder_watch.h"

namespace brinvale::watch {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const stdfs::path& path) { testing::write_text(path, "x"); }

// Takes what the watch holds until `want` is among it or two seconds pass.
std::set<stdfs::path> collect(FolderWatch& watch, const std::set<stdfs::path>& want) {
  // Changes may arrive spread over several takes, so they are gathered here. On a timeout the
  // partial set is returned and the caller's checks name what is missing. std::includes needs both
  // ranges sorted, which std::set provides.
  std::set<stdfs::path> seen;
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) {
    watch.wait(100ms);
    for (auto& path : watch.take().paths) seen.insert(path);
    if (std::includes(seen.begin(), seen.end(), want.begin(), want.end())) break;
  }
  return seen;
}

TEST(FolderWatch, ReportsWritesRenamesAndFoldersAsTheyAppear) {
  testing::TempDir dir("folder-watch");
  testing::TempDir outside("folder-watch-outside");
  const stdfs::path root = dir.path();
  stdfs::create_directories(root / "old" / "inner");
  stdfs::create_directories(root / "skipped");
  WatchOptions options;
  options.recursive = true;
  options.skip_folder = [&](const stdfs::path& folder) { return folder.filename() == "skipped"; };
  // The watch starts after the old folders are made and before any write, so everything below
  // counts as a change.
  FolderWatch watch(root, options);

  write_file(root / "a.txt");
  write_file(root / "old" / "inner" / "b.txt");
  // Saving under a temporary name and renaming it is how many programs write; the final name must
  // be reported although it was never written to directly.
  write_file(root / ".tmp-save");
  stdfs::rename(root / ".tmp-save", root / "saved.txt");
  write_file(root / "skipped" / "c.txt");
  // Filled outside the watched folder and then moved in by one rename, so the watch sees no writes
  // for its contents. Only the folder itself is expected.
  stdfs::create_directories(outside.path() / "moved" / "deep");
  write_file(outside.path() / "moved" / "deep" / "d.txt");
  stdfs::rename(outside.path() / "moved", root / "moved");
  stdfs::create_directory(root / "fresh");
  const std::set<stdfs::path> first{root / "a.txt", root / "old" / "inner" / "b.txt", root / "saved.txt",
                                 root / "moved", root / "fresh"};
  const auto seen = collect(watch, first);
  for (const auto& path : first) EXPECT_TRUE(seen.contains(path)) << path;
  // The file was written before the moved and fresh folders came in, and both have been reported
  // by now.
  EXPECT_FALSE(seen.contains(root / "skipped" / "c.txt"));
  EXPECT_FALSE(seen.contains(root / "old")) << "a folder that only changed inside is not reported";

  // Folders that came in are watched from then on, their own sub-folders too.
  write_file(root / "moved" / "deep" / "e.txt");
  write_file(root / "fresh" / "f.txt");
  const std::set<stdfs::path> later{root / "moved" / "deep" / "e.txt", root / "fresh" / "f.txt"};
  const auto seen_later = collect(watch, later);
  for (const auto& path : later) EXPECT_TRUE(seen_later.contains(path)) << path;
}

TEST(FolderWatch, MoreThanItCanHoldIsReportedAsOverflow) {
  testing::TempDir dir("folder-watch-many");
  WatchOptions options;
  options.max_pending = 10;
  FolderWatch watch(dir.path(), options);
  for (int i = 0; i < 50; ++i) write_file(dir.path() / ("f" + std::to_string(i)));
  // Lets all 50 changes come in before the first take; taking earlier could empty the store before
  // it passes its limit of 10.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(watch.wait(1s));
  const Changes changes = watch.take();
  EXPECT_TRUE(changes.overflowed);
  // Overflow does not discard what was already held: the ten paths come together with the mark.
  EXPECT_EQ(changes.paths.size(), 10u);
  EXPECT_FALSE(watch.take().overflowed) << "the mark starts afresh";
}

TEST(FolderWatch, AFolderThatIsNotThereCannotBeWatched) {
  testing::TempDir dir("folder-watch-missing");
  try {
    FolderWatch watch(dir.path() / "missing", WatchOptions{});
    FAIL() << "watching a missing folder";
  } catch (const FolderWatchError& e) {
    // The error tells which step failed, and its text is the system's own message for a missing
    // path.
    EXPECT_EQ(e.step(), FolderWatch::Step::Watch);
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
}

}  // namespace
}  // namespace brinvale::watch

// What one batch of a directory watcher uploads: the files named, the files of a folder that
// came in, and after lost changes every file changed since the last complete batch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"
#include "support/trees.h"
#include "watch/dir_watcher.h"

namespace brinvale::watch {
namespace {

namespace stdfs = std::filesystem;

std::set<stdfs::path> as_set(const std::vector<stdfs::path>& files) { return {files.begin(), files.end()}; }

// The change time of a file, as the rescan reads it.
std::chrono::system_clock::time_point changed_at(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
}

// Returns once a file written now gets a change time after `after`: the file system's clock
// moves in steps of a few milliseconds.
void wait_for_a_later_change_time(const stdfs::path& probe, std::chrono::system_clock::time_point after) {
  for (int i = 0; i < 10000; ++i) {
    testing::write_text(probe, std::to_string(i));
    if (changed_at(probe) > after) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("the file system's clock did not move");
}

TEST(DirWatcherBatch, NamedFilesFoldersAndARescanAfterOverflow) {
  testing::TempDir dir("watch-batch");
  const stdfs::path root = dir.path() / "watched";
  testing::write_text(root / "old.txt", "before");
  testing::write_text(root / "old-folder" / "kept.txt", "before");
  const auto old_changes = std::max(changed_at(root / "old.txt"), changed_at(root / "old-folder" / "kept.txt"));
  wait_for_a_later_change_time(dir.path() / "probe", old_changes);
  // The rescan looks two seconds before the last complete batch: the boundary it draws falls
  // just after the old files' changes, and every later change is inside it.
  const auto complete_since = old_changes + std::chrono::seconds(2) + std::chrono::nanoseconds(1);
  testing::write_text(root / "new.txt", "after");
  testing::write_text(root / "new-folder" / "deep" / "a.txt", "after");
  testing::write_text(root / "new-folder" / "node_modules" / "x.js", "after");
  testing::write_text(root / "new-folder" / "b.log", "after");
  const std::vector<std::string> patterns{"node_modules", "*.log"};

  Changes named;
  named.paths = {root / "new.txt", root / "new-folder", root / "gone.txt"};
  EXPECT_EQ(as_set(files_of_batch(named, root, patterns, complete_since)),
            (std::set<stdfs::path>{root / "new.txt", root / "new-folder" / "deep" / "a.txt"}));

  Changes lost;
  lost.overflowed = true;
  EXPECT_EQ(as_set(files_of_batch(lost, root, patterns, complete_since)),
            (std::set<stdfs::path>{root / "new.txt", root / "new-folder" / "deep" / "a.txt"}))
      << "every change since the last complete batch, and nothing older";
}

}  // namespace
}  // namespace brinvale::watch

// What one batch of a directory watcher uploads: the files named, the files of a folder that
// came in, and after lost changes every file changed since the last complete batch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "support/temp_dir.h"
#include "support/trees.h"
#include "watch/dir_watcher.h"

namespace brinvale::watch {
namespace {

namespace fs = std::filesystem;

std::set<fs::path> as_set(const std::vector<fs::path>& files) { return {files.begin(), files.end()}; }

TEST(DirWatcherBatch, NamedFilesFoldersAndARescanAfterOverflow) {
  testing::TempDir dir("watch-batch");
  const fs::path root = dir.path();
  testing::write_text(root / "old.txt", "before");
  testing::write_text(root / "old-folder" / "kept.txt", "before");
  // The last complete batch comes well after those files were written.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  const auto complete_since = std::chrono::system_clock::now();
  testing::write_text(root / "new.txt", "after");
  testing::write_text(root / "new-folder" / "deep" / "a.txt", "after");
  testing::write_text(root / "new-folder" / "node_modules" / "x.js", "after");
  testing::write_text(root / "new-folder" / "b.log", "after");
  const std::vector<std::string> patterns{"node_modules", "*.log"};

  Changes named;
  named.paths = {root / "new.txt", root / "new-folder", root / "gone.txt"};
  EXPECT_EQ(as_set(files_of_batch(named, root, patterns, complete_since)),
            (std::set<fs::path>{root / "new.txt", root / "new-folder" / "deep" / "a.txt"}));

  Changes lost;
  lost.overflowed = true;
  EXPECT_EQ(as_set(files_of_batch(lost, root, patterns, complete_since)),
            (std::set<fs::path>{root / "new.txt", root / "new-folder" / "deep" / "a.txt"}))
      << "every change since the last complete batch, and nothing older";
}

}  // namespace
}  // namespace brinvale::watch

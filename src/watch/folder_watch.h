#pragma once

// Change notification for a local folder (inotify), behind a small interface of ours: the
// paths created or written below a folder, collected by a thread of the watch, for a task
// to take in batches. A save by writing a temporary file and renaming it over the old one is
// seen too (the rename's target counts as created). What the kernel's queue or the watch's
// own set could not hold is not dropped silently: `take` then says the folder overflowed,
// and the caller looks at the whole folder again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brinvale::watch {

// The notifier could not start or could not watch the folder; what() is the system's text.
class NotifierError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WatchOptions {
  // Every folder below the root too, and each folder that appears or is moved in later.
  bool recursive = false;
  // Folders (below the root) not to watch nor enter: their changes are of no interest.
  std::function<bool(const std::filesystem::path& folder)> skip_folder;
  // The most paths held between two takes; more mark the watch overflowed.
  std::size_t max_pending = 65536;
};

// What changed since the last take.
struct Changes {
  std::vector<std::filesystem::path> paths;  // created, written or moved in; folders included
  bool overflowed = false;                   // some changes were lost: look at the whole folder
};

class FolderWatch {
 public:
  // Starts watching. Throws FolderWatchError (below) naming the step that failed, with the
  // system's own text.
  FolderWatch(std::filesystem::path root, WatchOptions options);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Which of the two steps failed when the constructor threw.
  enum class Step { Create, Watch };

  const std::filesystem::path& root() const { return root_; }

  // Waits at most `limit` until a change is held; true when one is.
  bool wait(std::chrono::milliseconds limit);
  // How many changes were seen since the watch started (repeats of one path included): a
  // caller waiting for a burst to end looks whether this still grows.
  std::uint64_t seen() const;
  // Everything held, in no particular order, and the overflow mark; both start afresh.
  Changes take();

 private:
  void run();
  void read_events();
  void add_tree(const std::filesystem::path& folder);
  bool add_one(const std::filesystem::path& folder);
  void hold(std::filesystem::path path);

  std::filesystem::path root_;
  WatchOptions options_;
  int fd_ = -1;
  std::unordered_map<int, std::filesystem::path> folders_;  // watch descriptor -> folder (thread only)
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::filesystem::path> held_;
  bool overflowed_ = false;
  std::uint64_t seen_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Thrown by the constructor, with the step that failed.
class FolderWatchError : public NotifierError {
 public:
  FolderWatchError(FolderWatch::Step step, const std::string& text) : NotifierError(text), step_(step) {}
  FolderWatch::Step step() const { return step_; }

 private:
  FolderWatch::Step step_;
};

}  // namespace brinvale::watch

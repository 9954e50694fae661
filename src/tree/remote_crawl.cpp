#include "tree/remote_crawl.h"
#include "base/remote_join.h"
#include "fs/remote_path.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "base/debug_text.h"
#include "tree/ignore_patterns.h"
#include "base/operation_error.h"
#include "base/white_space.h"

namespace brinvale::tree {
namespace {

constexpr const char* kTarget = "sftp";
constexpr const char* kCancelled = "Download crawl cancelled by user";

using Listing = std::vector<fs::RemoteDirEntry>;

// Threads of the parallel folder phase beside the crawl's own, each on a connection of its own.
constexpr int kSpawnedListers = 4;
// The longest wait of a thread for work before it looks at the cancel flag again.
constexpr auto kWorkWait = std::chrono::milliseconds(100);

// Folders below a top-level one that a crawl enters, at most (as deep as the deletion walks).
constexpr std::size_t kCrawlDepthLimit = 64;

// One folder to list: the top-level folder it lies in (remote and destination), itself, and
// how far below the top-level folder it lies.
struct ScanJob {
  std::string crawl_root;
  std::string folder;
  std::string local_root;
  std::size_t depth = 0;
};

// A listed entry's remote path and its destination.
struct Child {
  std::string remote;
  std::string local;
};

// `path` below the job's top-level folder, without a leading '/'.
std::string relative_to_root(const std::string& path, const std::string& crawl_root) {
  std::string relative = path.starts_with(crawl_root) ? path.substr(crawl_root.size()) : path;
  const auto lead = relative.find_first_not_of('/');
  return lead == std::string::npos ? std::string() : relative.substr(lead);
}

// Whether every name of a relative path can stand as one path component: joined to the
// destination folder, it stays below it.
bool stays_below(const std::string& relative) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = relative.find('/', start);
    if (!is_safe_listed_name(relative.substr(start, end - start))) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The destination of `path`, a folder or item of the job's tree.
std::string destination_of(const ScanJob& job, const std::string& path) {
  const std::string relative = relative_to_root(path, job.crawl_root);
  const std::string root = fs::without_trailing_slashes(job.local_root);
  return relative.empty() ? root : root + "/" + relative;
}

// A listing that has finished: its number among the crawl's listings, its job and its result.
struct FinishedListing {
  std::uint64_t number;
  ScanJob job;
  fs::RemoteResult<Listing> listing;
};

// Listings that have finished, in completion order, handed from the I/O thread to the crawl.
struct Finished {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<FinishedListing> listings;
};

class RemoteCrawl {
 public:
  RemoteCrawl(fs::RemoteFs& fs, const RemoteCrawlRequest& request, const CancelFlag& cancel, const EmitEvent& emit)
      : fs_(fs), request_(request), cancel_{cancel, kCancelled}, target_(remote_crawl_target(request.target_local_dir)),
        reporter_(emit, "download", kRemoteBatchEvent, request.crawl_id) {}

  RemoteCrawlResult run() {
    reporter_.start(result_.files, folders_);
    if (auto lister = fs_.open_folder_lister()) {
      run_parallel(std::move(lister));
    } else {
      for (const std::string& given : request_.paths) {
        cancel_.check();
        top_level(given);
      }
      folder_phase();
    }
    reporter_.finish(result_.files, folders_, cancel_);
    return std::move(result_);
  }

 private:
  // The road of a session whose connection lists one folder at a time: the top-level paths
  // are only told apart (folders queued, files recorded), then the folders are listed on
  // connections of their own, several at once. Folders left over when no connection could be
  // had are listed on the session's own connection. After a cancel the final progress still
  // goes out.
  void run_parallel(std::unique_ptr<fs::FolderLister> lister) {
    for (const std::string& given : request_.paths) {
      if (cancel_.is_set()) break;
      top_level_queued(given, *lister);
    }
    if (queue_.empty() || cancel_.is_set()) {
      lister->release(cancel_.is_set());
      return;
    }
    parallel_phase(std::move(lister));
    if (!cancel_.is_set()) folder_phase();
  }

  // A top-level path on the parallel road. The server's root "/" is a folder like any other.
  void top_level_queued(const std::string& given, fs::FolderLister& lister) {
    const std::string trimmed(trim_white_space(given));
    const std::string stripped = fs::without_trailing_slashes(trimmed);
    const bool root = stripped.empty() && !trimmed.empty() && trimmed.front() == '/';
    if (stripped.empty() && !root) return;
    const std::string path = root ? std::string(1, '/') : stripped;
    const std::string name = path == "/" ? "folder" : fs::remote_last_name(path);
    if (name == "." || name == "..") return;
    auto attrs = fs_.stat(path);
    if (!attrs) {
      top_level(given);  // its listing and its attributes both answer for the failure
      return;
    }
    if (attrs.value().is_dir) {
      const std::string local = target_.child(name);
      add_folder(path, local, name);
      queue_.push_back({path, path, local});
      if (auto identity = lister.identity(path)) first_visit(*identity);
      return;
    }
    if (get_matching_ignore_pattern(name, name, request_.ignore_patterns)) return;
    add_file({path, target_.child(name), name, attrs.value().size.value_or(0)});
  }

  // Whether a folder of this identity is met for the first time (then it is noted).
  bool first_visit(const std::string& identity) {
    std::lock_guard lock(seen_mutex_);
    return seen_.insert(identity).second;
  }

  // Whether a listed folder is entered: each folder once (a link listed as a folder reaches
  // one already met), and no deeper than the limit. What is not entered is told in the log.
  bool enters(const ScanJob& job, const fs::RemoteDirEntry& entry, const std::string& path) {
    if (job.depth + 1 > kCrawlDepthLimit) {
      app::logging::warn(kTarget, "Not entering '{}': deeper than {} folders below '{}'", path, kCrawlDepthLimit,
                    job.crawl_root);
      return false;
    }
    if (entry.attrs.identity && !first_visit(*entry.attrs.identity)) {
      app::logging::warn(kTarget, "Not entering '{}': the server lists it as a folder already met (a link)", path);
      return false;
    }
    return true;
  }

  // The queued folders listed by kSpawnedListers threads and this one, each on a lister of its
  // own (the spawned ones open theirs when they find work), taking folders first in first out
  // from queue_ and merging each listing whole under one lock. Ends when nothing is queued or
  // being listed, when cancelled, or when no thread has a connection left (queue_ keeps the
  // rest).
  void parallel_phase(std::unique_ptr<fs::FolderLister> lister) {
    std::vector<std::thread> threads;
    try {
      for (int i = 0; i < kSpawnedListers; ++i) {
        threads.emplace_back([this] { guarded_worker(nullptr); });
      }
    } catch (const std::exception& e) {
      stop_all(e);  // the threads already started end at their next look
    }
    guarded_worker(std::move(lister));
    for (auto& thread : threads) thread.join();
    if (failure_) std::rethrow_exception(failure_);
  }

  void guarded_worker(std::unique_ptr<fs::FolderLister> lister) {
    try {
      worker(std::move(lister));
    } catch (const std::exception& e) {
      stop_all(e);
    }
  }

  // A thread failed or could not start: the crawl fails with the first such failure.
  void stop_all(const std::exception& e) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::make_exception_ptr(OperationError(fmt::format("Worker thread error: {}", e.what())));
    stopped_ = true;
    work_.notify_all();
  }

  bool ended() const { return stopped_ || cancel_.is_set(); }

  void worker(std::unique_ptr<fs::FolderLister> lister) {
    while (!cancel_.is_set()) {
      if (!lister) {
        {
          std::unique_lock lock(mutex_);
          while (queue_.empty() && listing_ > 0 && !ended()) work_.wait_for(lock, kWorkWait);
          if (ended() || queue_.empty()) break;
        }
        lister = fs_.open_folder_lister();
        if (!lister) break;
      }
      std::optional<ScanJob> job = take_job();
      if (!job) break;
      auto listed = lister->list(job->folder);
      merge(*job, listed, lister->alive());
      if (!lister->alive()) break;
    }
    if (lister) lister->release(cancel_.is_set());
  }

  // The next queued folder, counted as being listed; nothing when the work is over.
  std::optional<ScanJob> take_job() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (ended()) {
        work_.notify_all();
        return std::nullopt;
      }
      if (!queue_.empty()) {
        ScanJob job = std::move(queue_.front());
        queue_.pop_front();
        ++listing_;
        return job;
      }
      if (listing_ == 0) {
        work_.notify_all();
        return std::nullopt;
      }
      work_.wait_for(lock, kWorkWait);
    }
  }

  // One folder's listing into the crawl. A listing that failed because its thread has no
  // connection left goes back to the front of the queue for another; any other failure is
  // reported. Names the listing refused are logged.
  void merge(const ScanJob& job, const fs::RemoteResult<fs::FolderLister::Listed>& listed, bool connected) {
    std::vector<RemoteCrawlDirectory> folders;
    std::vector<ScanJob> jobs;
    std::vector<RemoteCrawlTask> files;
    if (listed) {
      const std::string folder = fs::without_trailing_slashes(job.folder);
      for (const fs::RemoteDirEntry& entry : listed.value().entries) {
        if (cancel_.is_set()) break;
        auto child = child_of(job, folder, entry);
        if (!child) continue;
        if (entry.attrs.is_dir) {
          if (!enters(job, entry, child->remote)) continue;
          folders.push_back({child->remote, child->local, entry.name});
          jobs.push_back({job.crawl_root, child->remote, job.local_root, job.depth + 1});
        } else {
          files.push_back({child->remote, child->local, entry.name, entry.attrs.size.value_or(0)});
        }
      }
      // The failed list stays the folders that could not be listed; a refused name is told in
      // the log.
      for (const std::string& name : listed.value().refused) {
        app::logging::warn(kTarget, "Refused unsafe name {} listed in '{}'", debug_quoted(name), job.folder);
      }
    }
    std::lock_guard lock(mutex_);
    if (listing_ > 0) --listing_;
    if (!listed && !connected) {
      queue_.push_front(job);
    } else if (!listed) {
      add_failure(job, listed.error().text);
    } else {
      folders_ += folders.size();
      for (auto& next : jobs) queue_.push_back(std::move(next));
      result_.directories.insert(result_.directories.end(), std::make_move_iterator(folders.begin()),
                                 std::make_move_iterator(folders.end()));
      result_.files.insert(result_.files.end(), std::make_move_iterator(files.begin()),
                           std::make_move_iterator(files.end()));
      reporter_.progress(result_.files, folders_);
      reporter_.batch(result_.files, folders_, false);
    }
    if (!queue_.empty() || listing_ == 0) work_.notify_all();
  }

  void top_level(const std::string& given) {
    const std::string path = fs::without_trailing_slashes(std::string(trim_white_space(given)));
    if (path.empty()) return;
    const std::string name = fs::remote_last_name(path);
    if (name == "." || name == "..") return;
    auto read = fs_.read_dir(path, [this] { return cancel_.is_set(); }, fs::kNoTimeLimit);
    cancel_.check();
    fs::RemoteResult<Listing>& listing = *read.result;
    if (listing) {
      const std::string local = target_.child(name);
      add_folder(path, local, name);
      process({path, path, local}, listing.value());
      return;
    }
    auto attrs = fs_.stat(path);
    if (!attrs) {
      throw OperationError(fmt::format("Failed to access remote path '{}' (read_dir: {}, stat: {})", path,
                                       listing.error().text, attrs.error().text));
    }
    if (attrs.value().is_dir) {
      throw OperationError(fmt::format("Failed to read remote directory '{}': {}", path, listing.error().text));
    }
    if (get_matching_ignore_pattern(name, name, request_.ignore_patterns)) return;
    add_file({path, target_.child(name), name, attrs.value().size.value_or(0)});
  }

  void add_folder(const std::string& remote, const std::string& local, const std::string& name) {
    ++folders_;
    result_.directories.push_back({remote, local, name});
  }

  void add_file(RemoteCrawlTask task) {
    result_.files.push_back(std::move(task));
    reporter_.progress(result_.files, folders_);
    reporter_.batch(result_.files, folders_, false);
  }

  // The entry as a child of the job's folder; nothing for a name that cannot stand as one
  // path component or that an ignore pattern matches.
  std::optional<Child> child_of(const ScanJob& job, const std::string& folder, const fs::RemoteDirEntry& entry) const {
    const std::string& name = entry.name;
    if (!is_safe_listed_name(name)) return std::nullopt;
    std::string child = join_remote_path(folder, name);
    const std::string relative = relative_to_root(child, job.crawl_root);
    if (!stays_below(relative)) return std::nullopt;
    if (get_matching_ignore_pattern(name, relative, request_.ignore_patterns)) return std::nullopt;
    return Child{std::move(child), fs::without_trailing_slashes(job.local_root) + "/" + relative};
  }

  void process(const ScanJob& job, const Listing& entries) {
    const std::string folder = fs::without_trailing_slashes(job.folder);
    for (const fs::RemoteDirEntry& entry : entries) {
      cancel_.check();
      auto child = child_of(job, folder, entry);
      if (!child) continue;
      if (entry.attrs.is_dir) {
        if (!enters(job, entry, child->remote)) continue;
        add_folder(child->remote, child->local, entry.name);
        queue_.push_back({job.crawl_root, child->remote, job.local_root, job.depth + 1});
        reporter_.progress(result_.files, folders_);
        reporter_.batch(result_.files, folders_, false);
      } else {
        add_file({child->remote, child->local, entry.name, entry.attrs.size.value_or(0)});
      }
    }
  }

  void add_failure(const ScanJob& job, const std::string& error) {
    app::logging::warn(kTarget, "Failed to read remote directory '{}': {}", job.folder, error);
    result_.failed.push_back({job.folder, destination_of(job, job.folder), fs::remote_last_name(job.folder), error});
  }

  void start_listing(ScanJob job) {
    const std::uint64_t number = next_listing_++;
    const std::string folder = job.folder;
    running_[number] = fs_.read_dir_async(
        folder, [finished = finished_, number, job = std::move(job)](fs::RemoteResult<Listing> listing) mutable {
          {
            std::lock_guard lock(finished->mutex);
            finished->listings.push_back({number, std::move(job), std::move(listing)});
          }
          finished->ready.notify_one();
        });
  }

  // Lists the queued folders, at most kCrawlListingsInFlight at once, merging each listing
  // as it finishes. When the crawl ends early, the listings still running are given up with
  // it (running_ holds the crawl's interest in them).
  void folder_phase() {
    while (!queue_.empty() || !running_.empty()) {
      cancel_.check();
      while (running_.size() < kCrawlListingsInFlight && !queue_.empty()) {
        start_listing(std::move(queue_.front()));
        queue_.pop_front();
      }
      std::unique_lock lock(finished_->mutex);
      if (!finished_->ready.wait_for(lock, fs::kStopLookPeriod, [&] { return !finished_->listings.empty(); })) continue;
      auto [number, job, listing] = std::move(finished_->listings.front());
      finished_->listings.pop_front();
      lock.unlock();
      running_.erase(number);
      if (listing) {
        process(job, listing.value());
        continue;
      }
      add_failure(job, listing.error().text);
    }
  }

  fs::RemoteFs& fs_;
  const RemoteCrawlRequest& request_;
  CrawlCancel cancel_;
  CrawlTarget target_;
  CrawlReporter<RemoteCrawlTask> reporter_;
  RemoteCrawlResult result_;
  std::uint64_t folders_ = 0;
  std::deque<ScanJob> queue_;
  std::shared_ptr<Finished> finished_ = std::make_shared<Finished>();
  std::uint64_t next_listing_ = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<void>> running_;  // the listings under way
  // The identities of the folders met so far (where the server tells them).
  std::mutex seen_mutex_;
  std::unordered_set<std::string> seen_;

  // The parallel folder phase: queue_, the results and the reporter are behind mutex_ there.
  std::mutex mutex_;
  std::condition_variable work_;
  std::size_t listing_ = 0;  // folders taken from queue_ whose listing is not merged yet
  bool stopped_ = false;     // a thread failed: the others end too
  std::exception_ptr failure_;
};

}  // namespace

bool is_safe_listed_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

RemoteCrawlResult crawl_remote_paths(fs::RemoteFs& fs, const RemoteCrawlRequest& request, const CancelFlag& cancel,
                                     const EmitEvent& emit) {
  return RemoteCrawl(fs, request, cancel, emit).run();
}

}  // namespace brinvale::tree

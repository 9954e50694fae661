#include "tree/remote_crawl.h"
#include "fs/remote_path.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "tree/ignore_patterns.h"
#include "base/operation_error.h"
#include "base/white_space.h"

namespace brinvale::sftp {
namespace {

constexpr const char* kTarget = "sftp";
constexpr const char* kCancelled = "Download crawl cancelled by user";

using Listing = std::vector<RemoteDirEntry>;

// One folder to list: the top-level folder it lies in (remote and destination) and itself.
struct ScanJob {
  std::string crawl_root;
  std::string folder;
  std::string local_root;
};

// A listing that has finished: its number among the crawl's listings, its job and its result.
struct FinishedListing {
  std::uint64_t number;
  ScanJob job;
  RemoteResult<Listing> listing;
};

// Listings that have finished, in completion order, handed from the I/O thread to the crawl.
struct Finished {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<FinishedListing> listings;
};

class RemoteCrawl {
 public:
  RemoteCrawl(RemoteFs& fs, const RemoteCrawlRequest& request, const CancelFlag& cancel, const EmitEvent& emit)
      : fs_(fs), request_(request), cancel_{cancel, kCancelled}, target_(remote_crawl_target(request.target_local_dir)),
        reporter_(emit, "download", kRemoteBatchEvent, request.crawl_id) {}

  RemoteCrawlResult run() {
    reporter_.start(result_.files, folders_);
    for (const std::string& given : request_.paths) {
      cancel_.check();
      top_level(given);
    }
    folder_phase();
    reporter_.finish(result_.files, folders_, cancel_);
    return std::move(result_);
  }

 private:
  void top_level(const std::string& given) {
    const std::string path = without_trailing_slashes(std::string(ssh::trim_white_space(given)));
    if (path.empty()) return;
    const std::string name = remote_last_name(path);
    if (name == "." || name == "..") return;
    auto read = fs_.read_dir(path, [this] { return cancel_.is_set(); }, kNoTimeLimit);
    cancel_.check();
    RemoteResult<Listing>& listing = *read.result;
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

  void process(const ScanJob& job, const Listing& entries) {
    const std::string folder = without_trailing_slashes(job.folder);
    const std::string local_root = without_trailing_slashes(job.local_root);
    for (const RemoteDirEntry& entry : entries) {
      cancel_.check();
      const std::string& name = entry.name;
      if (!is_safe_listed_name(name)) continue;
      const std::string child = remote_child(folder, name);
      std::string relative = child.starts_with(job.crawl_root) ? child.substr(job.crawl_root.size()) : child;
      const auto lead = relative.find_first_not_of('/');
      relative = lead == std::string::npos ? std::string() : relative.substr(lead);
      if (get_matching_ignore_pattern(name, relative, request_.ignore_patterns)) continue;
      const std::string local = local_root + "/" + relative;
      if (entry.attrs.is_dir) {
        add_folder(child, local, name);
        queue_.push_back({job.crawl_root, child, job.local_root});
        reporter_.progress(result_.files, folders_);
        reporter_.batch(result_.files, folders_, false);
      } else {
        add_file({child, local, name, entry.attrs.size.value_or(0)});
      }
    }
  }

  void start_listing(ScanJob job) {
    const std::uint64_t number = next_listing_++;
    const std::string folder = job.folder;
    running_[number] = fs_.read_dir_async(
        folder, [finished = finished_, number, job = std::move(job)](RemoteResult<Listing> listing) mutable {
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
      if (!finished_->ready.wait_for(lock, kStopLookPeriod, [&] { return !finished_->listings.empty(); })) continue;
      auto [number, job, listing] = std::move(finished_->listings.front());
      finished_->listings.pop_front();
      lock.unlock();
      running_.erase(number);
      if (listing) {
        process(job, listing.value());
        continue;
      }
      const std::string error = listing.error().text;
      logging::warn(kTarget, "Failed to read remote directory '{}': {}", job.folder, error);
      std::string relative = job.folder.substr(std::min(job.folder.size(), job.crawl_root.size()));
      result_.failed.push_back({job.folder, without_trailing_slashes(job.local_root) + relative,
                                remote_last_name(job.folder), error});
    }
  }

  RemoteFs& fs_;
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
};

}  // namespace

bool is_safe_listed_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

RemoteCrawlResult crawl_remote_paths(RemoteFs& fs, const RemoteCrawlRequest& request, const CancelFlag& cancel,
                                     const EmitEvent& emit) {
  return RemoteCrawl(fs, request, cancel, emit).run();
}

}  // namespace brinvale::sftp

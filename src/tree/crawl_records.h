#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"

// What folder crawls find, the events they send while they run, and the throttling rules of
// those events, shared by the remote and the local crawl.
namespace brinvale::tree {

// Sends one named event to the page; a failure to send is ignored by the caller.
using EmitEvent = std::function<void(const std::string& event, const app::Json& payload)>;

// The flag of cancel-all taken when a crawl starts.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr const char* kCrawlProgressEvent = "sftp:crawl:progress";
inline constexpr const char* kRemoteBatchEvent = "sftp:crawl:remote_batch";
inline constexpr const char* kLocalBatchEvent = "sftp:crawl:local_batch";

// One file to download.
struct RemoteCrawlTask {
  std::string remote_path;
  std::string local_path;
  std::string file_name;
  std::uint64_t size = 0;
  app::Json to_json() const;
};

// One folder to create at the destination.
struct RemoteCrawlDirectory {
  std::string remote_path;
  std::string local_path;
  std::string dir_name;
  app::Json to_json() const;
};

// One file to upload.
struct LocalCrawlTask {
  std::string local_path;
  std::string remote_path;
  std::string file_name;
  std::uint64_t size = 0;
  app::Json to_json() const;
};

// One folder to create on the server.
struct LocalCrawlDirectory {
  std::string local_path;
  std::string remote_path;
  std::string dir_name;
  app::Json to_json() const;
};

// One item an ignore pattern excluded.
struct LocalCrawlIgnored {
  std::string local_path;
  std::string remote_path;
  std::string item_name;
  bool is_dir = false;
  std::string matched_pattern;
  app::Json to_json() const;
};

// A folder inside the selection that could not be listed: its contents are missing from
// the answer, so the page shows it as a failed row instead of taking the tree as whole.
struct CrawlFailure {
  std::string source_path;       // the folder as the crawl reached it
  std::string destination_path;  // where it would have gone
  std::string dir_name;
  std::string error;
  app::Json to_json() const;
};

struct RemoteCrawlResult {
  std::vector<RemoteCrawlTask> files;
  std::vector<RemoteCrawlDirectory> directories;
  std::vector<CrawlFailure> failed;
  app::Json to_json() const;
};

struct LocalCrawlResult {
  std::vector<LocalCrawlTask> files;
  std::vector<LocalCrawlDirectory> directories;
  std::vector<LocalCrawlIgnored> ignored;
  std::vector<CrawlFailure> failed;
  app::Json to_json() const;
};

// The normalised destination folder of a crawl: "{base}/{name}", else "/{name}" at the
// root, else the bare name.
struct CrawlTarget {
  std::string base;
  bool root = false;
  std::string child(const std::string& name) const;
};

// Trimmed, '\' made '/', trailing '/' removed. The remote crawl counts only "/" as the
// root; the local crawl any run of slashes.
CrawlTarget remote_crawl_target(const std::string& target_local_dir);
CrawlTarget local_crawl_target(const std::string& target_remote_dir);

// The cancel-all flag a crawl took at its start and the text it fails with once it is set.
struct CrawlCancel {
  CancelFlag flag;
  const char* message;
  bool is_set() const { return flag && flag->load(); }
  // Throws OperationError with the message when the flag is set.
  void check() const;
};

// Progress and batch events of one crawl. Not thread-safe: the crawl's one thread uses it.
template <class Task>
class CrawlReporter {
 public:
  using Clock = std::chrono::steady_clock;
  // The clock the intervals are measured by.
  using Now = std::function<Clock::time_point()>;

  CrawlReporter(EmitEvent emit, std::string scan_type, const char* batch_event, std::optional<std::string> crawl_id,
                Now now = &Clock::now)
      : emit_(std::move(emit)), scan_type_(std::move(scan_type)), batch_event_(batch_event),
        crawl_id_(std::move(crawl_id)), now_(std::move(now)) {}

  // Starts both clocks and sends the first progress event.
  void start(const std::vector<Task>& files, std::uint64_t directories);
  // A progress event when 20 items were added or 35 ms passed since the last one.
  void progress(const std::vector<Task>& files, std::uint64_t directories);
  // Sends the tasks added since the last batch: when forced, or 30 are new, or 40 ms passed.
  void batch(const std::vector<Task>& files, std::uint64_t directories, bool force);
  void final_progress(const std::vector<Task>& files, std::uint64_t directories);
  // The end of a crawl: the last batch unless cancelled, the final progress, then the
  // cancellation's error if any.
  void finish(const std::vector<Task>& files, std::uint64_t directories, const CrawlCancel& cancel);

 private:
  void send_progress(const std::vector<Task>& files, std::uint64_t directories);

  EmitEvent emit_;
  std::string scan_type_;
  const char* batch_event_;
  std::optional<std::string> crawl_id_;
  Now now_;
  Clock::time_point progress_clock_{};
  std::uint64_t progress_total_ = 0;
  std::size_t sent_ = 0;
  Clock::time_point batch_clock_{};
};

extern template class CrawlReporter<RemoteCrawlTask>;
extern template class CrawlReporter<LocalCrawlTask>;

}  // namespace brinvale::tree

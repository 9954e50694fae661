/*
 * Turns what a crawl found into JSON for the page, joins destination paths and throttles the
 * events of a running crawl. A reporter is started once, then handed the growing file list and
 * folder count, from which it works out what is new. Progress and batches keep separate clocks, so
 * one does not delay the other. At the end the remaining files go out before a cancellation is
 * thrown.
 */
#include "tree/crawl_records.h"
#include "fs/remote_path.h"

#include <algorithm>

#include "base/operation_error.h"
#include "base/white_space.h"

namespace brinvale::tree {

using json = app::Json;

namespace {

template <class T>
json array_of(const std::vector<T>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(item.to_json());
  return out;
}

}  // namespace

json RemoteCrawlTask::to_json() const {
  return {{"remote_path", remote_path}, {"local_path", local_path}, {"file_name", file_name}, {"size", size}};
}
json RemoteCrawlDirectory::to_json() const {
  return {{"remote_path", remote_path}, {"local_path", local_path}, {"dir_name", dir_name}};
}
json LocalCrawlTask::to_json() const {
  return {{"local_path", local_path}, {"remote_path", remote_path}, {"file_name", file_name}, {"size", size}};
}
json LocalCrawlDirectory::to_json() const {
  return {{"local_path", local_path}, {"remote_path", remote_path}, {"dir_name", dir_name}};
}
json LocalCrawlIgnored::to_json() const {
  return {{"local_path", local_path}, {"remote_path", remote_path}, {"item_name", item_name}, {"is_dir", is_dir},
          {"matched_pattern", matched_pattern}};
}
json CrawlFailure::to_json() const {
  return {{"source_path", source_path}, {"destination_path", destination_path}, {"dir_name", dir_name},
          {"error", error}};
}
// The lists are set into an object with room for them all, so that none is copied.
json RemoteCrawlResult::to_json() const {
  json out;
  app::make_object(out, 3);
  out["files"] = array_of(files);
  out["directories"] = array_of(directories);
  out["failed"] = array_of(failed);
  return out;
}
json LocalCrawlResult::to_json() const {
  json out;
  app::make_object(out, 4);
  out["files"] = array_of(files);
  out["directories"] = array_of(directories);
  out["ignored"] = array_of(ignored);
  out["failed"] = array_of(failed);
  return out;
}

// An empty base has two meanings, which `root` tells apart: for the name "x" the result is "/x" at
// the root and "x" for a blank target.
std::string CrawlTarget::child(const std::string& name) const {
  if (!base.empty()) return base + "/" + name;
  if (root) return "/" + name;
  return name;
}

CrawlTarget remote_crawl_target(const std::string& target_local_dir) {
  const std::string text = fs::slashed_and_trimmed(target_local_dir);
  return {fs::without_trailing_slashes(text), text == "/"};
}

CrawlTarget local_crawl_target(const std::string& target_remote_dir) {
  const std::string text = fs::slashed_and_trimmed(target_remote_dir);
  // The search also finds nothing in an empty text, so blank input has to be excluded first: "///"
  // is the root, "" is not.
  const bool root = !text.empty() && text.find_first_not_of('/') == std::string::npos;
  return {fs::without_trailing_slashes(text), root};
}

template <class Task>
void CrawlReporter<Task>::start(const std::vector<Task>& files, std::uint64_t directories) {
  progress_clock_ = batch_clock_ = now_();
  send_progress(files, directories);
}

template <class Task>
void CrawlReporter<Task>::send_progress(const std::vector<Task>& files, std::uint64_t directories) {
  emit_(kCrawlProgressEvent, {{"scan_type", scan_type_}, {"files", files.size()}, {"directories", directories}});
}

template <class Task>
void CrawlReporter<Task>::progress(const std::vector<Task>& files, std::uint64_t directories) {
  const std::uint64_t total = files.size() + directories;
  const auto now = now_();
  // Held back only while both limits are unmet: 19 new items after 34 ms wait, while a 20th item
  // or the 35th millisecond sends. Files and folders count together.
  if (total - progress_total_ < 20 && now - progress_clock_ < std::chrono::milliseconds(35)) return;
  progress_total_ = total;
  progress_clock_ = now;
  send_progress(files, directories);
}

template <class Task>
void CrawlReporter<Task>::batch(const std::vector<Task>& files, std::uint64_t directories, bool force) {
  // Without a crawl id no batches are sent at all. The second test also keeps the subtraction
  // below from wrapping.
  if (!crawl_id_ || sent_ >= files.size()) return;
  const auto now = now_();
  // With 12 of 40 files sent, 28 are new: they wait for two more files, for 40 ms since the last
  // batch, or for a forced call.
  if (!force && files.size() - sent_ < 30 && now - batch_clock_ < std::chrono::milliseconds(40)) return;
  json fresh = json::array();
  for (std::size_t i = sent_; i < files.size(); ++i) fresh.push_back(files[i].to_json());
  // `sent_` is an index into the caller's list, so files may only be appended between calls;
  // reordering or removing them would repeat some and skip others. It moves on before the event is
  // sent, so a throwing `emit_` does not cause the same files to be sent again.
  sent_ = files.size();
  batch_clock_ = now;
  emit_(batch_event_, {{"crawl_id", *crawl_id_}, {"files", std::move(fresh)}, {"total_files", files.size()},
                       {"total_directories", directories}});
}

template <class Task>
void CrawlReporter<Task>::final_progress(const std::vector<Task>& files, std::uint64_t directories) {
  send_progress(files, directories);
}

template <class Task>
void CrawlReporter<Task>::finish(const std::vector<Task>& files, std::uint64_t directories, const CrawlCancel& cancel) {
  // The order matters: the check throws, so it comes last and the page still gets the final counts
  // of a cancelled crawl.
  if (!cancel.is_set()) batch(files, directories, true);
  final_progress(files, directories);
  cancel.check();
}

void CrawlCancel::check() const {
  if (is_set()) throw OperationError(message);
}

// The member templates are defined in this source and the header declares these instances extern,
// so a further task type needs its own line in both places.
template class CrawlReporter<RemoteCrawlTask>;
template class CrawlReporter<LocalCrawlTask>;

}  // namespace brinvale::tree

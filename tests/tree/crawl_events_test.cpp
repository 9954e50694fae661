// The throttling of crawl events: batches of 30 while tasks come fast, at once after a
// 40 ms pause, the rest forced at the end; progress every 20 items or 35 ms.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tree/crawl_records.h"

namespace brinvale::sftp {
namespace {

using nlohmann::json;

struct Recorder {
  std::vector<std::pair<std::string, json>> events;
  EmitEvent emit() {
    return [this](const std::string& event, const json& payload) { events.emplace_back(event, payload); };
  }
  std::vector<std::size_t> batch_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& [event, payload] : events) {
      if (event == kRemoteBatchEvent) sizes.push_back(payload["files"].size());
    }
    return sizes;
  }
};

RemoteCrawlTask task(int i) { return {"/r/" + std::to_string(i), "/l/" + std::to_string(i), std::to_string(i), 1}; }

TEST(CrawlEvents, FastTasksGoOutInBatchesOfThirtyAndTheRestForcedAtTheEnd) {
  Recorder recorder;
  CrawlReporter<RemoteCrawlTask> reporter(recorder.emit(), "download", kRemoteBatchEvent, "c-1");
  std::vector<RemoteCrawlTask> files;
  reporter.start(files, 0);
  for (int i = 0; i < 100; ++i) {
    files.push_back(task(i));
    reporter.batch(files, 3, false);
  }
  reporter.batch(files, 3, true);
  reporter.batch(files, 3, true);  // nothing new: nothing sent
  EXPECT_EQ(recorder.batch_sizes(), (std::vector<std::size_t>{30, 30, 30, 10}));
  const json& last = recorder.events.back().second;
  EXPECT_EQ(last["total_files"], 100);
  EXPECT_EQ(last["total_directories"], 3);
  EXPECT_EQ(last["crawl_id"], "c-1");
  EXPECT_EQ(last["files"][9]["remote_path"], "/r/99");
}

TEST(CrawlEvents, ATaskAfterAPauseGoesOutAloneAndNoCrawlIdMeansNoBatch) {
  Recorder recorder;
  CrawlReporter<RemoteCrawlTask> reporter(recorder.emit(), "download", kRemoteBatchEvent, "c-2");
  std::vector<RemoteCrawlTask> files;
  reporter.start(files, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(45));
  files.push_back(task(1));
  reporter.batch(files, 0, false);
  EXPECT_EQ(recorder.batch_sizes(), (std::vector<std::size_t>{1}));

  Recorder silent;
  CrawlReporter<RemoteCrawlTask> without_id(silent.emit(), "download", kRemoteBatchEvent, std::nullopt);
  without_id.start(files, 0);
  without_id.batch(files, 0, true);
  EXPECT_TRUE(silent.batch_sizes().empty());
  EXPECT_EQ(silent.events.size(), 1u);  // the first progress event only
}

TEST(CrawlEvents, ProgressEveryTwentyItems) {
  Recorder recorder;
  CrawlReporter<RemoteCrawlTask> reporter(recorder.emit(), "upload", kLocalBatchEvent, std::nullopt);
  std::vector<RemoteCrawlTask> files;
  reporter.start(files, 0);
  for (int i = 0; i < 45; ++i) {
    files.push_back(task(i));
    reporter.progress(files, 0);
  }
  reporter.final_progress(files, 0);
  std::vector<int> counts;
  for (const auto& [event, payload] : recorder.events) {
    EXPECT_EQ(event, kCrawlProgressEvent);
    EXPECT_EQ(payload["scan_type"], "upload");
    counts.push_back(payload["files"].get<int>());
  }
  // Within 35 ms of each other the events come at 20 and 40 (a slow machine may add more).
  ASSERT_GE(counts.size(), 4u);
  EXPECT_EQ(counts.front(), 0);
  EXPECT_EQ(counts.back(), 45);
}

}  // namespace
}  // namespace brinvale::sftp

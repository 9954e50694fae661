// The throttling of crawl events: batches of 30 while tasks come fast, at once after a
// 40 ms pause, the rest forced at the end; progress every 20 items or 35 ms. The reporter
// runs on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tree/crawl_records.h"

namespace brinvale::tree {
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

using Reporter = CrawlReporter<RemoteCrawlTask>;

// The reporter's clock, moved only by the test: the intervals are what the test says, however
// slowly the machine runs it.
struct TestClock {
  Reporter::Clock::time_point at{};
  Reporter::Now now() {
    return [this] { return at; };
  }
  void advance(int ms) { at += std::chrono::milliseconds(ms); }
};

TEST(CrawlEvents, FastTasksGoOutInBatchesOfThirtyAndTheRestForcedAtTheEnd) {
  Recorder recorder;
  TestClock clock;
  Reporter reporter(recorder.emit(), "download", kRemoteBatchEvent, "c-1", clock.now());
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
  TestClock clock;
  Reporter reporter(recorder.emit(), "download", kRemoteBatchEvent, "c-2", clock.now());
  std::vector<RemoteCrawlTask> files;
  reporter.start(files, 0);
  clock.advance(39);
  files.push_back(task(1));
  reporter.batch(files, 0, false);
  EXPECT_TRUE(recorder.batch_sizes().empty()) << "within 40 ms the task waits for more";
  clock.advance(1);
  reporter.batch(files, 0, false);
  EXPECT_EQ(recorder.batch_sizes(), (std::vector<std::size_t>{1}));
  // The pause counts from the last batch.
  clock.advance(39);
  files.push_back(task(2));
  reporter.batch(files, 0, false);
  EXPECT_EQ(recorder.batch_sizes(), (std::vector<std::size_t>{1}));
  clock.advance(1);
  reporter.batch(files, 0, false);
  EXPECT_EQ(recorder.batch_sizes(), (std::vector<std::size_t>{1, 1}));

  Recorder silent;
  CrawlReporter<RemoteCrawlTask> without_id(silent.emit(), "download", kRemoteBatchEvent, std::nullopt);
  without_id.start(files, 0);
  without_id.batch(files, 0, true);
  EXPECT_TRUE(silent.batch_sizes().empty());
  EXPECT_EQ(silent.events.size(), 1u);  // the first progress event only
}

TEST(CrawlEvents, ProgressEveryTwentyItemsOrThirtyFiveMilliseconds) {
  Recorder recorder;
  TestClock clock;
  Reporter reporter(recorder.emit(), "upload", kLocalBatchEvent, std::nullopt, clock.now());
  std::vector<RemoteCrawlTask> files;
  reporter.start(files, 0);
  for (int i = 0; i < 45; ++i) {
    files.push_back(task(i));
    reporter.progress(files, 0);
  }
  clock.advance(34);
  files.push_back(task(45));
  reporter.progress(files, 0);  // 6 items and 34 ms since the last event: none
  clock.advance(1);
  reporter.progress(files, 1);  // 35 ms: one
  reporter.final_progress(files, 1);
  std::vector<std::pair<int, int>> counts;
  for (const auto& [event, payload] : recorder.events) {
    EXPECT_EQ(event, kCrawlProgressEvent);
    EXPECT_EQ(payload["scan_type"], "upload");
    counts.emplace_back(payload["files"].get<int>(), payload["directories"].get<int>());
  }
  EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{0, 0}, {20, 0}, {40, 0}, {46, 1}, {46, 1}}));
}

}  // namespace
}  // namespace brinvale::tree

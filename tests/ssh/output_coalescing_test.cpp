// The coalescing of terminal output: echoes leave at once, bulk output after 750 µs or from
// 128 KiB on, synchronized updates (ESC [ ? 2026 h ... l) whole or after 4 ms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/terminal_output.h"

namespace brinvale {
namespace {

using ssh::OutputCoalescer;
using Clock = OutputCoalescer::Clock;
using std::chrono::microseconds;

// Drives the output coalescer through tables of timed steps and checks which blocks leave and
// which deadline remains. Time is passed in with each chunk, so no test sleeps and the microsecond
// limits are exact. The second test feeds the marker scanner alone, whose state carries over from
// chunk to chunk so that a marker cut in two is still recognized.
const std::string kStart = "\x1b[?2026h";
const std::string kEnd = "\x1b[?2026l";

// One step: a chunk arriving at a time (µs from the start), or the deadline firing (an
// empty chunk); then the sizes of the blocks flushed by it and the deadline left (µs, -1
// for none).
struct Step {
  std::string chunk;
  long at_us;
  std::vector<std::size_t> flushed;
  long deadline_us;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::string bytes(std::size_t n) { return std::string(n, 'x'); }

TEST(OutputCoalescing, FlushesByTheRulesOfSizeTimeAndSynchronizedUpdates) {
  // Each marker is 8 bytes long. The held update therefore leaves as 18 + 300 + 8 = 326 bytes, and
  // 131,064 bytes behind a start marker reach exactly 131,072. In the 3 + 5 split the first three
  // marker bytes have already left with the echo, so 5 remain, due at 100 + 4,000 = 4,100. After
  // the threshold flush the next deadline is 1,000 + 4,000 and not 1,000 + 750, which shows that
  // the update is still open.
  const Case cases[] = {
      {"an echo on an empty buffer leaves at once", {{bytes(5), 0, {5}, -1}}},
      {"128 bytes leave at once", {{bytes(128), 0, {128}, -1}}},
      {"129 bytes wait 750 us", {{bytes(129), 0, {}, 750}, {"", 750, {129}, -1}}},
      {"a small chunk behind pending output waits too",
       {{bytes(200), 0, {}, 750}, {bytes(5), 100, {}, 750}, {"", 750, {205}, -1}}},
      {"trickling chunks do not move the deadline",
       {{bytes(200), 0, {}, 750}, {bytes(200), 500, {}, 750}, {"", 750, {400}, -1}}},
      {"past 131,071 bytes the buffer leaves at once",
       {{bytes(131071), 0, {}, 750}, {bytes(1), 10, {131072}, -1}}},
      {"a synchronized update is held until its end marker",
       {{kStart + bytes(10), 0, {}, 4000}, {bytes(300), 1000, {}, 4000}, {kEnd, 2000, {18 + 300 + 8}, -1}}},
      {"an update without an end leaves after 4 ms",
       {{kStart + bytes(2), 0, {}, 4000}, {"", 4000, {10}, -1}, {bytes(3), 4100, {3}, -1}}},
      {"a start marker split 3 + 5 is found",
       {{bytes(5) + kStart.substr(0, 3), 0, {8}, -1}, {kStart.substr(3), 100, {}, 4100}, {"", 4100, {5}, -1}}},
      {"an end marker split 2 + 3 + 3 is found",
       {{kStart, 0, {}, 4000},
        {kEnd.substr(0, 2), 100, {}, 4000},
        {kEnd.substr(2, 3), 200, {}, 4000},
        {kEnd.substr(5), 300, {16}, -1}}},
      {"the threshold flushes inside an update, which goes on",
       {{kStart + bytes(131064), 0, {131072}, -1}, {bytes(200), 1000, {}, 5000}, {"", 5000, {200}, -1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> flushed;
    // The callback keeps only block sizes. The vector is cleared before each step, so it holds
    // what that step alone flushed.
    OutputCoalescer coalescer([&](std::vector<std::uint8_t> block) { flushed.push_back(block.size()); });
    const auto t0 = Clock::now();
    int index = 0;
    for (const auto& step : c.steps) {
      flushed.clear();
      if (step.chunk.empty()) {
        // Asserted first because the next line dereferences the optional.
        ASSERT_TRUE(coalescer.deadline()) << c.name << ", step " << index;
        // The step's time must equal the pending deadline, so a table row cannot fire a timer that
        // was never set for that moment.
        ASSERT_EQ(*coalescer.deadline(), t0 + microseconds(step.at_us)) << c.name << ", step " << index;
        coalescer.on_deadline();
      } else {
        coalescer.on_chunk(step.chunk, t0 + microseconds(step.at_us));
      }
      EXPECT_EQ(flushed, step.flushed) << c.name << ", step " << index;
      if (step.deadline_us < 0) {
        EXPECT_FALSE(coalescer.deadline()) << c.name << ", step " << index;
      } else {
        // Also catches a deadline that moved when a later chunk arrived.
        EXPECT_EQ(coalescer.deadline(), std::optional(t0 + microseconds(step.deadline_us)))
            << c.name << ", step " << index;
      }
      ++index;
    }
  }
}

TEST(OutputCoalescing, TheLastMarkerDecidesAndAnEndIsReportedOnce) {
  struct ScanCase {
    std::vector<std::string> chunks;
    bool synchronized;
    bool ended_in_last;
  };
  // In the fourth case the end marker is cut 4 + 4 and is reported with the chunk that completes
  // it. An empty chunk leaves the state as it was.
  const ScanCase cases[] = {
      {{kStart}, true, false},
      {{kStart + "ab" + kEnd}, false, true},
      {{kEnd + kStart}, true, true},  // an end seen, then a new update begins
      {{kStart, "a" + kEnd.substr(0, 4), kEnd.substr(4)}, false, true},
      {{"\x1b[?20", "26h"}, true, false},
      {{"\x1b[?2026", "x"}, false, false},  // not a marker
      {{kStart, ""}, true, false},
  };
  for (const auto& c : cases) {
    ssh::SyncScan scan;
    bool ended = false;
    // Keeps the result of the last chunk only, while scan collects the state over all of them.
    for (const auto& chunk : c.chunks) ended = ssh::scan_dec_sync_mode(scan, chunk);
    EXPECT_EQ(scan.synchronized, c.synchronized) << ::testing::PrintToString(c.chunks);
    EXPECT_EQ(ended, c.ended_in_last) << ::testing::PrintToString(c.chunks);
  }
}

}  // namespace
}  // namespace brinvale

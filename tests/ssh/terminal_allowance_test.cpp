// How far a page that acknowledges may fall behind: about what it takes in 100 ms, measured
// from its acknowledgements while it is held back, between 128 KiB and 2 MiB; a page that
// stalls is not waited for, and a new channel starts afresh.
#include <gtest/gtest.h>

#include <algorithm>

#include "ssh/terminal_output.h"

namespace brinvale {
namespace {

using ssh::kMaxAllowance;
using ssh::kMinAllowance;
using ssh::TerminalOutputState;
using Clock = TerminalOutputState::Clock;
using std::chrono::milliseconds;

class Allowance : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.set_channel("page");
    ASSERT_TRUE(state_.acknowledge("page", 0, at(0)));  // the page says it acknowledges
  }

  static Clock::time_point at(double ms) {
    return Clock::time_point{} + std::chrono::hours(1) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
  }

  // The page is sent enough to be held back at `ms`, then writes `steps` times 64 KiB by
  // `ms + span`, acknowledging each; the I/O thread asks whether to wait after each. Then it
  // catches up with the rest at once, which ends the stretch. Answers the rate it wrote at.
  double page_writes(int steps, double ms, double span) {
    const std::uint64_t step = 0x10000;
    state_.sent(state_.allowance() + steps * step);
    EXPECT_TRUE(state_.held_back(at(ms)));
    for (int i = 1; i <= steps; ++i) {
      const double now = ms + span * i / steps;
      state_.acknowledge("page", step, at(now));
      state_.held_back(at(now));
    }
    state_.acknowledge("page", state_.unacknowledged, at(ms + span));
    EXPECT_FALSE(state_.held_back(at(ms + span)));
    return steps * step / (span / 1000);
  }

  TerminalOutputState state_;
};

TEST_F(Allowance, StartsAtTheLeastAndHoldsThePageBackThere) {
  EXPECT_EQ(state_.allowance(), kMinAllowance);
  state_.sent(kMinAllowance - 1);
  EXPECT_FALSE(state_.held_back(at(1)));
  state_.sent(1);
  EXPECT_TRUE(state_.held_back(at(2)));
  state_.acknowledge("page", 1, at(3));
  EXPECT_FALSE(state_.held_back(at(3)));
}

// A stretch of 50 to 100 ms gives one sample: the rate is the first sample, then half-way
// from the old rate to each new one; the allowance is 100 ms of it, within its bounds.
TEST_F(Allowance, FollowsTheRateThePageWritesAtWhileHeldBack) {
  EXPECT_EQ(page_writes(10, 0, 80), 8'192'000);
  EXPECT_EQ(state_.allowance(), 819'200u);  // 100 ms of it
  EXPECT_EQ(page_writes(20, 100, 80), 16'384'000);
  EXPECT_EQ(state_.allowance(), 1'228'800u);  // 100 ms of 12,288,000 bytes/s, half-way between
  page_writes(400, 200, 60);  // 436 MB/s
  EXPECT_EQ(state_.allowance(), kMaxAllowance);
  // A page that became slow comes down by half each stretch, to the least.
  std::uint64_t before = state_.allowance();
  int stretches = 0;
  for (double now = 300; state_.allowance() > kMinAllowance && stretches < 20; now += 100, ++stretches) {
    page_writes(1, now, 80);
    EXPECT_LE(state_.allowance(), before);
    before = state_.allowance();
  }
  EXPECT_EQ(state_.allowance(), kMinAllowance);
  EXPECT_LT(stretches, 12);
}

// Acknowledgements while the page is not held back say how fast the output came, not how
// fast the page writes; neither does a stretch too short or too small to measure.
TEST_F(Allowance, MeasuresNeitherWhileThePageKeepsUpNorFromTooLittle) {
  for (int i = 0; i < 100; ++i) {
    state_.sent(0x8000);
    EXPECT_FALSE(state_.held_back(at(i)));
    state_.acknowledge("page", 0x8000, at(i));
  }
  EXPECT_EQ(state_.allowance(), kMinAllowance);
  page_writes(16, 200, 40);  // 1 MiB in 40 ms: too short a stretch
  state_.sent(kMinAllowance + 0x4000);  // 32 KiB in 210 ms: too few bytes
  ASSERT_TRUE(state_.held_back(at(300)));
  state_.acknowledge("page", 0x4000, at(500));
  EXPECT_TRUE(state_.held_back(at(500)));
  state_.acknowledge("page", 0x4000, at(510));
  EXPECT_FALSE(state_.held_back(at(510)));
  EXPECT_EQ(state_.allowance(), kMinAllowance);
}

TEST_F(Allowance, AStalledPageIsNotWaitedForAndANewChannelStartsAfresh) {
  page_writes(32, 0, 80);
  ASSERT_GT(state_.allowance(), kMinAllowance);
  state_.sent(kMaxAllowance + 0x10000);
  ASSERT_TRUE(state_.held_back(at(200)));
  EXPECT_TRUE(state_.held_back(at(200 + 4999)));
  EXPECT_FALSE(state_.held_back(at(200 + 5000)));  // stalled: no longer waited for
  EXPECT_FALSE(state_.acknowledge("other", 1, at(5300)));
  EXPECT_FALSE(state_.held_back(at(5300)));
  state_.acknowledge("page", 1, at(5400));  // back: held back again
  EXPECT_TRUE(state_.held_back(at(5400)));

  state_.set_channel("second");
  EXPECT_EQ(state_.unacknowledged, 0u);
  EXPECT_EQ(state_.allowance(), kMinAllowance);
  state_.sent(kMaxAllowance);
  EXPECT_FALSE(state_.held_back(at(5500)));  // it has not said it acknowledges
}

}  // namespace
}  // namespace brinvale

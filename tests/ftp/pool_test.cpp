// The pool of idle transfer connections: lending order, its bound, and its waiters.
#include "ftp/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace brinvale::ftp {
namespace {

using namespace std::chrono_literals;

// Drives the pool through its counts of idle and lent connections, using null streams since only
// the bookkeeping matters. A connection is registered as lent before it is checked in, and the
// second test waits on that count from one thread while another gives back or cancels.
TEST(FtpTransferPoolTest, LendsTheLastGivenBackAndKeepsTwelve) {
  FtpTransferPool pool;
  EXPECT_FALSE(pool.try_checkout_idle());
  for (int i = 0; i < 13; ++i) pool.register_checked_out();
  // The flag marks the order: i = 11 carries false and i = 12 true, so keeping the thirteenth
  // would show below.
  for (int i = 0; i < 13; ++i) pool.checkin(PooledFtpStream{nullptr, i % 2 == 0});
  EXPECT_EQ(pool.idle_count(), 12U);
  EXPECT_EQ(pool.checked_out_count(), 0U);
  auto last = pool.try_checkout_idle();
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->binary);  // the eleventh given back (i = 11), the last one kept
  EXPECT_EQ(pool.checked_out_count(), 1U);
  // One connection is still lent here; draining resets that count too.
  EXPECT_EQ(pool.drain_all().size(), 11U);
  EXPECT_EQ(pool.checked_out_count(), 0U);
}

TEST(FtpTransferPoolTest, AWaiterGetsAConnectionGivenBackAndNobodyWaitsWhenNoneIsLent) {
  FtpTransferPool pool;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.wait_for_checked_in_stream(20s, {}));  // nothing lent: no wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  pool.register_checked_out();
  std::thread giver([&] {
    std::this_thread::sleep_for(100ms);
    pool.checkin(PooledFtpStream{nullptr, true});
  });
  EXPECT_TRUE(pool.wait_for_checked_in_stream(20s, {}));
  giver.join();

  std::atomic<bool> cancelled = false;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancelled = true;
  });
  // The connection won above was never given back, so this wait really blocks until the predicate
  // turns true.
  EXPECT_FALSE(pool.wait_for_checked_in_stream(20s, [&] { return cancelled.load(); }));  // still one lent
  canceller.join();
  pool.discard_checked_out();
  EXPECT_EQ(pool.checked_out_count(), 0U);
}

}  // namespace
}  // namespace brinvale::ftp

/*
 * Checks that run_on_large_stack runs the work on another thread with at least kLargeStackBytes of
 * stack, waits for it, and passes on what it throws. A thread that cannot be started gives a
 * ThreadStartError instead.
 */
#include "platform/window/large_stack_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace brinvale::platform::window {
namespace {

TEST(LargeStackThread, TheWorkRunsOnAThreadWithTheLargeStackAndIsAwaited) {
  std::size_t stack = 0;
  std::thread::id worker;
  run_on_large_stack([&] {
    pthread_attr_t attr;
    // A failed ASSERT leaves only this lambda; stack then stays 0 and the size check after the
    // call fails too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
    worker = std::this_thread::get_id();
  });
  EXPECT_GE(stack, kLargeStackBytes);
  // A default-constructed id belongs to no thread, so this shows that the work ran.
  EXPECT_NE(worker, std::thread::id());
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(LargeStackThread, WhatTheWorkThrowsReachesTheCaller) {
  try {
    run_on_large_stack([] { throw std::invalid_argument("policy text is empty"); });
    FAIL() << "nothing was thrown";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "policy text is empty");
  }
}

TEST(LargeStackThread, AThreadThatCannotBeMadeIsReportedWithTheSystemsReason) {
  bool ran = false;
  try {
    run_on_large_stack([&] { ran = true; }, 1);  // below the smallest stack there is
    FAIL() << "nothing was thrown";
  } catch (const ThreadStartError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument");
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace brinvale::platform::window

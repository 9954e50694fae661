/*
 * Checks a wrapper that runs a caller's function on a value under a lock and refuses access for
 * good once such a function has thrown. The typed cases run once with a shared mutex and once with
 * a plain one. The last test uses two threads to show that readers under the default lock overlap.
 * Results come back as optionals, so a refusal can be told from an answer.
 */
#include "state/guarded.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brinvale::state {
namespace {

// Carries only the mutex type; each test builds its own guarded values.
template <typename Mutex>
class GuardedTest : public ::testing::Test {};

using LockKinds = ::testing::Types<std::shared_mutex, std::mutex>;
TYPED_TEST_SUITE(GuardedTest, LockKinds);

TYPED_TEST(GuardedTest, ReadAndWriteHandBackWhatTheFunctionAnswers) {
  Guarded<std::vector<int>, TypeParam> numbers(std::vector<int>{1, 2});

  EXPECT_EQ(numbers.write([](std::vector<int>& v) {
    v.push_back(3);
    return v.size();
  }),
            std::optional<std::size_t>(3));
  // A function that returns nothing still yields a result that can be tested: true says that it
  // ran.
  EXPECT_TRUE(numbers.write([](std::vector<int>& v) { v.push_back(4); }));
  EXPECT_EQ(numbers.read([](const std::vector<int>& v) { return v; }), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(numbers.read([](const std::vector<int>&) {}));
  EXPECT_FALSE(numbers.damaged());
}

TYPED_TEST(GuardedTest, AFailedWriterLeavesTheLockDamagedForGood) {
  Guarded<std::vector<int>, TypeParam> numbers(std::vector<int>{1});
  // A second value of the same type shows that damage belongs to one object and is not shared.
  Guarded<std::vector<int>, TypeParam> other(std::vector<int>{7});

  // The writer fails half-way through its change.
  EXPECT_THROW(numbers.write([](std::vector<int>& v) {
    // Changes the vector to {1, 2} before throwing, so there is a half-made change that later
    // readers must not see.
    v.push_back(2);
    throw std::runtime_error("disk full");
  }),
               std::runtime_error);

  EXPECT_TRUE(numbers.damaged());
  // Nobody gets to see the half-changed value, and later changes are dropped unrun.
  EXPECT_EQ(numbers.read([](const std::vector<int>& v) { return v; }), std::nullopt);
  // Tells a function that was never called from one that ran and had its result thrown away.
  bool ran = false;
  EXPECT_FALSE(numbers.write([&](std::vector<int>&) { ran = true; }));
  EXPECT_FALSE(numbers.read([&](const std::vector<int>&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(numbers.read([](const std::vector<int>& v) { return v.size(); }), std::nullopt);

  // The lock can be taken again (the failure released it) and other values are untouched.
  EXPECT_FALSE(other.damaged());
  EXPECT_EQ(other.read([](const std::vector<int>& v) { return v; }), (std::vector<int>{7}));
  EXPECT_TRUE(other.write([](std::vector<int>& v) { v.push_back(8); }));
}

TYPED_TEST(GuardedTest, AFailedReaderDamagesTheLockToo) {
  Guarded<int, TypeParam> value(5);

  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // returning void.
  EXPECT_THROW(value.read([](const int&) -> int { throw std::logic_error("bad"); }), std::logic_error);

  EXPECT_TRUE(value.damaged());
  EXPECT_EQ(value.read([](const int& v) { return v; }), std::nullopt);
}

TEST(GuardedSharedTest, ReadersOfASharedLockHoldItTogether) {
  Guarded<int> value(1);
  std::promise<void> first_inside;
  std::promise<void> second_inside;
  auto second_inside_future = second_inside.get_future();
  std::optional<bool> met_second_reader;

  std::thread first([&] {
    met_second_reader = value.read([&](const int&) {
      first_inside.set_value();
      // Waits inside the read for the second reader; with an exclusive lock it never comes.
      return second_inside_future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
  });
  // The second read starts only once the first is known to be inside its own, so the two must
  // overlap. Under an exclusive lock the first would give up after five seconds and answer false
  // instead of hanging.
  first_inside.get_future().wait();
  const auto second_ran = value.read([&](const int& v) {
    second_inside.set_value();
    return v;
  });
  // The other thread writes met_second_reader, so it may be read only after the join.
  first.join();

  EXPECT_EQ(second_ran, std::optional<int>(1));
  EXPECT_EQ(met_second_reader, std::optional<bool>(true));
}

}  // namespace
}  // namespace brinvale::state

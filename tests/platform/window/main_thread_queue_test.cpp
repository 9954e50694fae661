/*
 * Posts tasks from several threads and from inside a running task, then turns GLib's default main
 * context on the test's own thread to run them. The tasks of one poster must keep their order;
 * none is checked between posters. Tasks refer to the test's locals, so each test turns the loop
 * until its last task has run.
 */
#include "platform/window/main_thread_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace brinvale::platform::window {
namespace {

// Turns the default main loop until `done` holds.
template <class Done>
void turn_until(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(MainThreadQueue, TasksFromManyThreadsRunOnTheMainThreadInTheirOrder) {
  MainThreadQueue queue;
  constexpr int kThreads = 4;
  constexpr int kTasksEach = 500;
  const auto main_id = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);  // only touched on the main thread
  int off_main = 0;
  int ran = 0;

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasksEach; ++i) {
        // t and i are copied because the loops move on before the task runs.
        queue.post([&, t, i] {
          if (std::this_thread::get_id() != main_id) ++off_main;
          seen[t].push_back(i);
          ++ran;
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  turn_until([&] { return ran == kThreads * kTasksEach; });

  EXPECT_EQ(off_main, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasksEach));
    for (int i = 0; i < kTasksEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(MainThreadQueue, ATaskPostedByATaskRunsAfterThoseAlreadyWaiting) {
  MainThreadQueue queue;
  std::string order;
  queue.post([&] {
    order += 'a';
    // This is posted while 'b' is already waiting; running it at once would give "acb".
    queue.post([&] { order += 'c'; });
  });
  queue.post([&] { order += 'b'; });
  turn_until([&] { return order.size() == 3; });
  EXPECT_EQ(order, "abc");
}

}  // namespace
}  // namespace brinvale::platform::window

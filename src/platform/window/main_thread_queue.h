#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace brinvale::platform::window {

// Work for the GTK main thread, posted from any thread. Tasks run on the main loop in the
// order they were posted, whichever threads posted them; a task posted while the queue
// is being run waits for the next turn of the loop.
class MainThreadQueue {
 public:
  MainThreadQueue() = default;
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  void post(std::function<void()> task);

 private:
  static int run_posted(void* self);  // the GSourceFunc of the idle source
  void run_all();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace brinvale::platform::window

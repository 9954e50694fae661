#include "platform/window/main_thread_queue.h"

#include <glib.h>

namespace brinvale::platform::window {

void MainThreadQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    // Thread-safe: adding a source to the default context wakes the main loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::run_posted, this, nullptr);
  }
}

int MainThreadQueue::run_posted(void* self) {
  static_cast<MainThreadQueue*>(self)->run_all();
  return G_SOURCE_REMOVE;
}

void MainThreadQueue::run_all() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    scheduled_ = false;
  }
  for (auto& task : batch) {
    task();
    task = nullptr;  // what it holds (a large reply text) is let go at once
  }
}

}  // namespace brinvale::platform::window

#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace brinvale::sftp::client {

// Replies handed from the I/O thread to the thread that drives a pipelined read or write.
template <class T>
class Inbox {
 public:
  void push(T item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  // Waits for at least one reply and takes every one that came.
  std::deque<T> take_all() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty(); });
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
};

}  // namespace brinvale::sftp::client

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace brinvale::app {

// A pool of threads that grows with the work it is given: a job never waits for another
// job to finish while fewer than `max_threads` threads exist. Idle threads leave after
// `idle_timeout`. Jobs may block (network replies, child processes, prompts).
class ElasticPool {
 public:
  ElasticPool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_timeout);
  ~ElasticPool();  // runs the queued jobs to their end, then waits for every thread to leave
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  void post(std::function<void()> job);

  std::size_t thread_count() const;

 private:
  void worker();

  const std::string name_;
  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace brinvale::app

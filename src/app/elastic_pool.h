#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace brinvale::app {

// A job that got no thread: the pool is at its cap or the system refused a new thread. The job
// was not kept; what() says which.
class NoThreadAvailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A pool of threads that grows with the work it is given: a job never waits for another job
// to finish while fewer than `max_threads` threads exist and the system gives a new one. Idle
// threads leave after `idle_timeout`. Jobs may block (network replies, child processes,
// prompts).
class ElasticPool {
 public:
  // What a job that no idle thread takes and no new thread can run becomes.
  enum class Overflow {
    // Refused (post throws): for jobs that may wait on other jobs of the pool, or wait long,
    // where a queue could hold a job behind the very work it waits for.
    Refuse,
    // Kept in the queue until one of the pool's threads frees up (refused only while the pool
    // has no thread at all): for jobs that never wait on one another.
    Queue,
  };

  ElasticPool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_timeout, Overflow overflow);
  ~ElasticPool();  // runs the queued jobs to their end, then waits for every thread to leave
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Throws NoThreadAvailable when the job is refused (see Overflow); it then never runs.
  void post(std::function<void()> job);

  std::size_t thread_count() const;

 private:
  void worker();

  const std::string name_;
  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  const Overflow overflow_;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace brinvale::app

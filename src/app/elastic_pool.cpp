/*
 * Runs posted jobs on detached threads that start on demand and leave after idling. One mutex
 * guards the queue, the counters and the stop flag, and is released while a job runs, so a job may
 * itself post.
 */
#include "app/elastic_pool.h"

#include <exception>
#include <thread>

#include <fmt/format.h>

#include "app/logging/log.h"

namespace brinvale::app {

// A cap of zero becomes one, so the pool can run something.
ElasticPool::ElasticPool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_timeout,
                         Overflow overflow)
    : name_(std::move(name)),
      max_threads_(max_threads == 0 ? 1 : max_threads),
      idle_timeout_(idle_timeout),
      overflow_(overflow) {}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  // Detached threads cannot be joined, so the count reaching zero is what shows that they are
  // done.
  all_gone_.wait(lock, [this] { return threads_ == 0; });
}

void ElasticPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  // A notified thread stays in `idle_` until it wakes, so queued jobs are set against it: with one
  // idle thread and one job waiting, the next job needs another thread.
  if (idle_ > jobs_.size()) {
    jobs_.push_back(std::move(job));
    work_ready_.notify_one();
    return;
  }
  std::string refusal;
  if (threads_ < max_threads_) {
    try {
      // The new thread waits for the lock, so it finds the job queued.
      std::thread([this] { worker(); }).detach();
      ++threads_;
      jobs_.push_back(std::move(job));
      return;
    } catch (const std::exception& e) {  // std::system_error (EAGAIN) or std::bad_alloc
      refusal = fmt::format("no thread could be started: {}", e.what());
    }
  } else {
    refusal = fmt::format("all {} threads of the {} pool are busy", max_threads_, name_);
  }
  // With no thread at all, nobody would ever take the job from the queue.
  if (overflow_ == Overflow::Queue && threads_ > 0) {
    jobs_.push_back(std::move(job));  // for the next thread that frees up
    return;
  }
  throw NoThreadAvailable(refusal);
}

std::size_t ElasticPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void ElasticPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = work_ready_.wait_for(lock, idle_timeout_, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      // Still under the lock, so no job can be posted to this thread between the timeout and its
      // leaving the count.
      if (!woke) break;  // idle for too long
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      app::logging::error("app::runtime", "[{}] job failed: {}", name_, e.what());
    } catch (...) {
      app::logging::error("app::runtime", "[{}] job failed with an unknown error", name_);
    }
    job = nullptr;  // release what the job captured before taking the lock again
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_gone_.notify_all();
}

}  // namespace brinvale::app

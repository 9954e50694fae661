#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "app/elastic_pool.h"

namespace brinvale::app {

// The asynchronous run time: an I/O context for sockets and timers run by a few worker
// threads, a task pool for command bodies and long-lived background tasks, and a
// blocking pool for local file, process, keychain and dialog work.
//
// Command bodies are synchronous code that may wait for the network, for a prompt's answer
// (given by another command), for a pooled connection another transfer hands back, or for the
// blocking pool; background tasks wait for as long as their watcher lives. So the task pool
// never queues: it grows with the calls, and a call that gets no thread (the pool's cap, or the
// system's thread limit) is refused at once rather than held behind work it may wait for.
// Blocking work never waits for other work of the run time, so the blocking pool is bounded
// and queues what its threads cannot take yet.
class Runtime {
 public:
  // Throws (std::system_error) when not even one I/O thread can be started.
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Starts a task (a command body or a background task). Returns at once; throws
  // NoThreadAvailable when no thread can take it (the task then never runs).
  void spawn(std::function<void()> task) { tasks_.post(std::move(task)); }

  // Hands blocking work to the blocking pool. Returns at once; throws NoThreadAvailable only
  // when the pool has no thread at all and cannot start one.
  void spawn_blocking(std::function<void()> work) { blocking_.post(std::move(work)); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> io_threads_;
  ElasticPool tasks_;
  ElasticPool blocking_;
};

}  // namespace brinvale::app

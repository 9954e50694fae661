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
// blocking pool for file, process and FTP work. Command bodies are synchronous code that
// may wait for the network, so both pools grow with the work: no call waits for another.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Starts a task (a command body or a background task). Returns at once.
  void spawn(std::function<void()> task) { tasks_.post(std::move(task)); }

  // Hands blocking work to the blocking pool. Returns at once.
  void spawn_blocking(std::function<void()> work) { blocking_.post(std::move(work)); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> io_threads_;
  ElasticPool tasks_;
  ElasticPool blocking_;
};

}  // namespace brinvale::app

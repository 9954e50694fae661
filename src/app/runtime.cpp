#include "app/runtime.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace brinvale::app {
namespace {

constexpr std::size_t kMaxTaskThreads = 1024;
constexpr std::size_t kMaxBlockingThreads = 512;
constexpr std::chrono::seconds kIdleTimeout{10};

unsigned io_thread_count() { return std::clamp(std::thread::hardware_concurrency(), 2U, 8U); }

}  // namespace

Runtime::Runtime()
    : work_(boost::asio::make_work_guard(io_)),
      tasks_("task", kMaxTaskThreads, kIdleTimeout, ElasticPool::Overflow::Refuse),
      blocking_("blocking", kMaxBlockingThreads, kIdleTimeout, ElasticPool::Overflow::Queue) {
  // Under a thread limit the context runs on the threads that could be started.
  for (unsigned i = 0; i < io_thread_count(); ++i) {
    try {
      io_threads_.emplace_back([this] { io_.run(); });
    } catch (const std::exception&) {  // std::system_error (EAGAIN) or std::bad_alloc
      if (!io_threads_.empty()) break;
      throw;
    }
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : io_threads_) t.join();
}

}  // namespace brinvale::app

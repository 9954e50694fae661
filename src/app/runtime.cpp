#include "app/runtime.h"

#include <algorithm>
#include <chrono>

namespace brinvale::app {
namespace {

constexpr std::size_t kMaxTaskThreads = 1024;
constexpr std::size_t kMaxBlockingThreads = 512;
constexpr std::chrono::seconds kIdleTimeout{10};

unsigned io_thread_count() { return std::clamp(std::thread::hardware_concurrency(), 2U, 8U); }

}  // namespace

Runtime::Runtime()
    : work_(boost::asio::make_work_guard(io_)),
      tasks_("tasks", kMaxTaskThreads, kIdleTimeout),
      blocking_("blocking", kMaxBlockingThreads, kIdleTimeout) {
  for (unsigned i = 0; i < io_thread_count(); ++i) {
    io_threads_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : io_threads_) t.join();
}

}  // namespace brinvale::app

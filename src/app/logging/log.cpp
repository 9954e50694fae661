#include "app/logging/log.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "app/logging/facility.h"

namespace brinvale::app::logging {
namespace {

std::mutex install_mutex;

// Set once and never freed: threads may write records until the very end of the process.
std::atomic<Facility*> process_facility{nullptr};

}  // namespace

void install(const Settings& settings) {
  std::lock_guard<std::mutex> lock(install_mutex);
  if (process_facility.load(std::memory_order_acquire) != nullptr) {
    throw std::runtime_error("the log is already installed");
  }
  process_facility.store(new Facility(settings), std::memory_order_release);
}

bool installed() { return process_facility.load(std::memory_order_acquire) != nullptr; }

void write(Level level, std::string_view target, std::string_view message) {
  if (Facility* facility = process_facility.load(std::memory_order_acquire)) {
    facility->write(level, target, message);
  }
}

namespace detail {

void write_formatted(Level level, std::string_view target, fmt::string_view format,
                     fmt::format_args args) noexcept {
  Facility* facility = process_facility.load(std::memory_order_acquire);
  if (facility == nullptr) return;
  try {
    std::string message = fmt::vformat(format, args);
    facility->write(level, target, message);
  } catch (...) {
    // A message that cannot be formatted is dropped; the caller must never notice.
  }
}

}  // namespace detail
}  // namespace brinvale::app::logging

#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace brinvale::platform::window {

// The thread for the work could not be started; the message is the system's reason.
class ThreadStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kLargeStackBytes = std::size_t{8} * 1024 * 1024;

// Runs the work on a thread of its own with a stack of `stack_bytes` and waits for it to
// end. What the work throws is thrown here; ThreadStartError when the thread cannot be made.
void run_on_large_stack(const std::function<void()>& work, std::size_t stack_bytes = kLargeStackBytes);

}  // namespace brinvale::platform::window

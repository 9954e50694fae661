#pragma once

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "app/runtime.h"

namespace brinvale::app {

// Starts `work` on the run time's blocking pool; the future holds its answer or what it threw,
// or NoThreadAvailable when the work could not be started.
template <class Fn>
auto on_blocking_pool(Runtime& runtime, Fn work) -> std::future<decltype(work())> {
  using T = decltype(work());
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  auto answer = task->get_future();
  try {
    runtime.spawn_blocking([task] { (*task)(); });
  } catch (const NoThreadAvailable&) {
    std::promise<T> refused;
    refused.set_exception(std::current_exception());
    return refused.get_future();
  }
  return answer;
}

}  // namespace brinvale::app

#pragma once

#include <future>
#include <memory>
#include <utility>

#include "app/runtime.h"

namespace brinvale::app {

// Starts `work` on the run time's blocking pool; the future holds its answer or what it threw.
template <class Fn>
auto on_blocking_pool(Runtime& runtime, Fn work) -> std::future<decltype(work())> {
  using T = decltype(work());
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  auto answer = task->get_future();
  runtime.spawn_blocking([task] { (*task)(); });
  return answer;
}

}  // namespace brinvale::app

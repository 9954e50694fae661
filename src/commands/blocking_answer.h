#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "app/answer.h"
#include "app/runtime.h"
#include "base/operation_error.h"
#include "app/blocking.h"

namespace brinvale::commands {

// Runs `work` once on the blocking pool and answers what it gives: its value through
// `to_answer`, an OperationError's text as it is, anything else that escaped it filled into
// `task_failed` ("... worker task failed: {}").
template <class Fn, class ToAnswer>
app::Answer answer_from_blocking_pool(app::Runtime& runtime, const char* task_failed, Fn work, ToAnswer to_answer) {
  auto result = on_blocking_pool(runtime, std::move(work));
  try {
    if constexpr (std::is_void_v<decltype(result.get())>) {
      result.get();
      return to_answer();
    } else {
      return to_answer(result.get());
    }
  } catch (const OperationError& e) {
    return app::Answer::error(e.what());
  } catch (const std::exception& e) {
    return app::Answer::error(fmt::format(fmt::runtime(task_failed), e.what()));
  }
}

}  // namespace brinvale::commands

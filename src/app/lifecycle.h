#pragma once

#include <optional>
#include <string_view>

namespace brinvale::app {

// The process ignores SIGPIPE for its whole life, so a write to a closed pipe or socket fails
// with an error instead of ending the process. Children started with fork get the default
// action back before they exec.
void ignore_sigpipe();

}  // namespace brinvale::app

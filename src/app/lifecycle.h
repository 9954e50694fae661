#pragma once

#include <optional>
#include <string_view>

namespace brinvale::state {
class AppState;
}

namespace brinvale::app {

// The process ignores SIGPIPE for its whole life, so a write to a closed pipe or socket fails
// with an error instead of ending the process. Children started with fork get the default
// action back before they exec.
void ignore_sigpipe();

// Stops all external edits and then all directory watchers: of one session, or of every
// session when no id is given (which also removes the empty staging root). Runs at the
// exit event, in exit_app, and when a session ends.
void stop_edits_and_watchers(state::AppState& state, std::optional<std::string_view> session_id);

}  // namespace brinvale::app

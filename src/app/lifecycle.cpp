#include "app/lifecycle.h"

#include <pthread.h>

#include <csignal>

#include "state/app_state.h"

namespace brinvale::app {

void ignore_sigpipe() {
  std::signal(SIGPIPE, SIG_IGN);
  static const int registered = ::pthread_atfork(nullptr, nullptr, [] { std::signal(SIGPIPE, SIG_DFL); });
  (void)registered;
}

void stop_edits_and_watchers(state::AppState& state, std::optional<std::string_view> session_id) {
  state.stop_all_external_edits(session_id);
  state.stop_all_dir_watchers(session_id);
}

}  // namespace brinvale::app

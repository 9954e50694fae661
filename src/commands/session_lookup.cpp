#include "commands/session_lookup.h"

#include <fmt/format.h>

#include "ssh/session.h"
#include "state/app_state.h"

namespace brinvale::commands {

std::string session_not_found_text(std::string_view id) { return fmt::format("Session '{}' not found", id); }

app::Answer session_not_found(std::string_view id) { return app::Answer::error(session_not_found_text(id)); }

std::shared_ptr<ssh::ActiveSession> find_ssh_session(const state::AppState& state, std::string_view id) {
  return state.get_session(id);
}

}  // namespace brinvale::commands

#pragma once

// Finding the session a command names. Every command that takes a session id answers an id
// found in neither session map with the same text, so the lookups and that text live here.

#include <memory>
#include <string>
#include <string_view>

#include "app/answer.h"

namespace brinvale::state {
class AppState;
}
namespace brinvale::ssh {
class ActiveSession;
}

namespace brinvale::commands {

// "Session '{id}' not found".
std::string session_not_found_text(std::string_view id);
app::Answer session_not_found(std::string_view id);

// The live SSH session with this id, or null.
std::shared_ptr<::brinvale::ssh::ActiveSession> find_ssh_session(const state::AppState& state, std::string_view id);

}  // namespace brinvale::commands

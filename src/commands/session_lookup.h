#pragma once

// The answer to a session id found in neither session map: every command that takes a session
// id answers it with the same text (the look-up itself is fs::find_remote_fs, or AppState's
// SSH map for the SSH-only commands).

#include <string>
#include <string_view>

#include "app/answer.h"

namespace brinvale::commands {

// "Session '{id}' not found".
std::string session_not_found_text(std::string_view id);
app::Answer session_not_found(std::string_view id);

}  // namespace brinvale::commands

#pragma once

// The answer to a session id found in neither session map: every command that takes a session
// id answers it with the same text (the look-up itself is stdfs::find_remote_fs, or AppState's
// SSH map for the SSH-only commands).

#include <memory>
#include <string>
#include <string_view>

#include "app/answer.h"
#include "fs/remote_fs.h"

namespace brinvale::state {
class AppState;
}

namespace brinvale::commands {

// "Session '{id}' not found".
std::string session_not_found_text(std::string_view id);
app::Answer session_not_found(std::string_view id);

// The session's remote file system; an unknown id throws that text as an OperationError,
// which the dispatcher answers.
std::shared_ptr<fs::RemoteFs> remote_fs_or_throw(const state::AppState& state, const std::string& id);

}  // namespace brinvale::commands

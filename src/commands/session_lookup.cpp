/*
 * Gives an unknown session id one shared text, either as an answer or as an exception.
 */
#include "commands/session_lookup.h"

#include <fmt/format.h>

#include "base/operation_error.h"

namespace brinvale::commands {

std::string session_not_found_text(std::string_view id) { return fmt::format("Session '{}' not found", id); }

app::Answer session_not_found(std::string_view id) { return app::Answer::error(session_not_found_text(id)); }

std::shared_ptr<fs::RemoteFs> remote_fs_or_throw(const state::AppState& state, const std::string& id) {
  auto fs = fs::find_remote_fs(state, id);
  // Throwing here lets callers use the result without a null check; the shared_ptr then keeps the
  // file system alive while they work.
  if (!fs) throw OperationError(session_not_found_text(id));
  return fs;
}

}  // namespace brinvale::commands

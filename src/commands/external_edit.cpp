/*
 * Passes starts and repeated uploads of external edits to the edit module, and stops and listings
 * to AppState, which holds the running edits. An edit is named by its id once it has started.
 */
#include "commands/external_edit.h"

#include <optional>
#include <string>

#include "edit/external_edit.h"
#include "state/app_state.h"

namespace brinvale::commands::external_edit {

using app::Answer;

Answer sftp_start_external_edit(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto remote_path = call.args.required<std::string>("remotePath");
  // Stays optional all the way down, so edit::start_external_edit can tell "no preference" from a
  // named editor.
  const auto preferred = call.args.optional<std::string>("preferredEditor");
  return Answer::value(edit::start_external_edit(call.app, session_id, remote_path, preferred));
}

Answer sftp_stop_external_edit(app::Invocation& call) {
  call.state.stop_external_edit(call.args.required<std::string>("editId"));
  return Answer::null();
}

Answer sftp_list_active_external_edits(app::Invocation& call) {
  const auto session_id = call.args.optional<std::string>("sessionId");
  // Made an array at once, so that no edits answer [] and not null.
  app::Json rows = app::Json::array();
  for (const auto& edit : call.state.list_external_edits(session_id)) rows.push_back(edit);
  return Answer::value(std::move(rows));
}

Answer sftp_retry_external_edit_upload(app::Invocation& call) {
  edit::retry_external_edit_upload(call.app, call.args.required<std::string>("editId"));
  return Answer::null();
}

}  // namespace brinvale::commands::external_edit

/*
 * Turns the watcher commands into changes of the pairings held by AppState, each of which ties a
 * local and a remote folder to a session. A start checks the folder and the session, launches the
 * watcher and then stores the pairing together with its handle. A pause takes the handle out but
 * keeps the pairing, so that a resume can launch a new watcher from the stored folders and
 * patterns under the same id.
 */
#include "commands/dir_watcher.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/uuid.h"
#include "fs/remote_fs.h"
#include "state/app_state.h"
#include "watch/dir_watcher.h"

namespace brinvale::commands::dir_watcher {

using app::Answer;

Answer sftp_start_dir_watcher(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto local_dir = call.args.required<std::string>("localDir");
  const auto remote_dir = call.args.required<std::string>("remoteDir");
  const auto ignore_patterns = call.args.optional<std::vector<std::string>>("ignorePatterns");

  // The error_code overload reports through ec instead of throwing, so a path whose status cannot
  // be read gets the same answer as a missing one.
  std::error_code ec;
  const auto status = std::filesystem::status(local_dir, ec);
  if (ec || !std::filesystem::exists(status)) {
    return Answer::error(fmt::format("Local directory '{}' does not exist", local_dir));
  }
  if (!std::filesystem::is_directory(status)) return Answer::error(fmt::format("'{}' is not a directory", local_dir));
  if (!fs::find_remote_fs(call.state, session_id)) {
    return Answer::error(fmt::format("Session '{}' is not connected", session_id));
  }
  // A second start for the same session and folders returns the pairing that is there and launches
  // nothing; ignore patterns sent with it are not applied. Paths compare as text, so "/srv/a" and
  // "/srv/a/" count as two folders.
  for (const auto& pairing : call.state.list_dir_watchers(session_id)) {
    if (pairing.local_dir == local_dir && pairing.remote_dir == remote_dir) return Answer::value(pairing);
  }
  state::DirWatcherPairing pairing;
  // Eight characters take the first group of the UUID, giving an id such as "watch-3f2a9c1e".
  pairing.id = "watch-" + random_uuid_v4().substr(0, 8);
  pairing.session_id = session_id;
  pairing.local_dir = local_dir;
  pairing.remote_dir = remote_dir;
  // Only an absent list takes the defaults; an empty list from the caller is kept as empty.
  pairing.ignore_patterns = ignore_patterns ? *ignore_patterns : watch::default_user_patterns();
  // Launched before the pairing is stored, so a start that throws leaves no pairing behind.
  auto handle = watch::start_directory_watcher(call.app, pairing.id, session_id, local_dir, remote_dir,
                                               pairing.ignore_patterns);
  call.state.add_dir_watcher(pairing, std::move(handle));
  return Answer::value(pairing);
}

Answer sftp_stop_dir_watcher(app::Invocation& call) {
  call.state.stop_dir_watcher(call.args.required<std::string>("watcherId"));
  return Answer::null();
}

Answer sftp_list_dir_watchers(app::Invocation& call) {
  const auto session_id = call.args.optional<std::string>("sessionId");
  app::Json rows = app::Json::array();
  for (const auto& pairing : call.state.list_dir_watchers(session_id)) rows.push_back(pairing);
  return Answer::value(std::move(rows));
}

Answer sftp_toggle_dir_watcher(app::Invocation& call) {
  const auto watcher_id = call.args.required<std::string>("watcherId");
  const bool enabled = call.args.required<bool>("enabled");
  auto pairing = call.state.get_dir_watcher(watcher_id);
  if (!pairing) return Answer::error(fmt::format("Directory watcher '{}' not found", watcher_id));
  // Asking for the state it already has changes nothing; going on would launch a second watcher
  // for a pairing that is already enabled.
  if (pairing->enabled == enabled) return Answer::value(*pairing);
  if (enabled) {
    // The fields change only after the launch has succeeded; if it throws, the pairing stays
    // paused.
    auto handle = watch::start_directory_watcher(call.app, pairing->id, pairing->session_id, pairing->local_dir,
                                                 pairing->remote_dir, pairing->ignore_patterns);
    pairing->enabled = true;
    pairing->status = "watching";
    call.state.add_dir_watcher(*pairing, std::move(handle));
  } else {
    // Only the handle leaves the state; the pairing is put back with its folders and patterns,
    // which the resume branch above reads.
    call.state.take_dir_watcher_handle(watcher_id);
    pairing->enabled = false;
    pairing->status = "paused";
    call.state.put_dir_watcher(*pairing);
  }
  return Answer::value(*pairing);
}

}  // namespace brinvale::commands::dir_watcher

/*
 * Answers the single-file transfer commands by turning call arguments into typed values and
 * handing the work to the brinvale::transfer functions. Download and upload share one path: the
 * arguments are read and logged, a file system is taken from the session, and the optional error
 * that comes back becomes the answer. The conflict check answers a JSON value instead, and the
 * remote-to-remote copy passes both session ids on without looking up a file system here. The
 * transfer id ties a running transfer to the cancellation state that its stop test asks.
 */
#include "commands/transfer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "commands/session_lookup.h"
#include "fs/remote_fs.h"
#include "transfer/conflict.h"
#include "transfer/download.h"
#include "transfer/remote_to_remote.h"
#include "transfer/progress.h"
#include "transfer/upload.h"
#include "state/app_state.h"

namespace brinvale::commands::sftp_transfer {
namespace {

constexpr const char* kTarget = "commands::sftp";

using brinvale::debug_optional;

// An empty error means success and is answered with null; a set one supplies the text of the error
// answer.
app::Answer answer_of(const brinvale::transfer::TransferError& error) {
  return error ? app::Answer::error(*error) : app::Answer::null();
}

// The arguments of sftp_download and sftp_upload, logged on arrival.
struct SingleTransfer {
  std::string session_id, transfer_id, remote_path, local_path;
  std::optional<std::string> conflict;
  std::optional<std::uint64_t> file_size;
  std::optional<std::string> ftp_mode;
};

// The file system on one of the session's transfer connections, for this transfer (its stop
// test while it waits for one, its transfer type); the session is held until the transfer ends.
std::shared_ptr<brinvale::fs::RemoteFs> transfer_fs(const state::AppState& state, const SingleTransfer& t) {
  brinvale::fs::TransferUse use;
  // The id is copied into the closure but the state is held by reference, so the state must
  // outlive the stop test. Each call asks the state anew, so a cancellation that arrives during
  // the wait is seen.
  use.stop = [&state, id = t.transfer_id] { return state.is_transfer_cancelled(id); };
  use.transfer_mode = t.ftp_mode;
  return remote_fs_or_throw(state, t.session_id)->for_transfer(use);
}

// `upload` changes the order of reading and the log line, not the fields filled. The source path
// is read first: local for an upload, remote for a download.
SingleTransfer single_transfer(const app::Args& args, bool upload) {
  SingleTransfer t;
  t.session_id = args.required<std::string>("sessionId");
  t.transfer_id = args.required<std::string>("transferId");
  if (upload) {
    t.local_path = args.required<std::string>("localPath");
    t.remote_path = args.required<std::string>("remotePath");
  } else {
    t.remote_path = args.required<std::string>("remotePath");
    t.local_path = args.required<std::string>("localPath");
  }
  t.conflict = args.optional<std::string>("conflictAction");
  t.file_size = args.optional<std::uint64_t>("fileSize");
  t.ftp_mode = args.optional<std::string>("ftpTransferMode");
  const std::string options = fmt::format("(conflict: '{}', size: '{}', ftp_mode: '{}')", debug_optional(t.conflict),
                                          debug_optional(t.file_size), debug_optional(t.ftp_mode));
  if (upload) {
    app::logging::info(kTarget, "Command sftp_upload: session='{}', transfer_id='{}', local='{}' -> remote='{}' {}",
                  t.session_id, t.transfer_id, t.local_path, t.remote_path, options);
  } else {
    app::logging::info(kTarget, "Command sftp_download: session='{}', transfer_id='{}', remote='{}' -> local='{}' {}",
                  t.session_id, t.transfer_id, t.remote_path, t.local_path, options);
  }
  return t;
}

}  // namespace

app::Answer sftp_download(app::Invocation& call) {
  const SingleTransfer t = single_transfer(call.args, false);
  // This local keeps the file system alive for the whole call, because download_file gets only a
  // plain reference to it.
  const auto fs = transfer_fs(call.state, t);
  return answer_of(brinvale::transfer::download_file(call.app, *fs, t.remote_path, t.local_path, t.transfer_id,
                                                 t.conflict, t.file_size));
}

app::Answer sftp_upload(app::Invocation& call) {
  const SingleTransfer t = single_transfer(call.args, true);
  const auto fs = transfer_fs(call.state, t);
  return answer_of(brinvale::transfer::upload_file(call.app, *fs, t.transfer_id, t.local_path, t.remote_path,
                                               t.conflict, t.file_size));
}

app::Answer sftp_check_conflict(app::Invocation& call) {
  auto session_id = call.args.optional<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto is_remote = call.args.required<bool>("isRemote");
  brinvale::transfer::ConflictCheck check;
  if (!is_remote) {
    check = brinvale::transfer::check_local_conflict(path);
  } else {
    // Only the remote side needs a session, so the id is read as optional and its absence is an
    // error just here; a local check ignores it.
    if (!session_id) return app::Answer::error("No session ID provided for remote check");
    // The pinned file system is a temporary that lives until the end of this statement, which
    // covers the whole check.
    check = brinvale::transfer::check_remote_conflict(*remote_fs_or_throw(call.state, *session_id)->pinned(), path);
  }
  // The error is tested first, so `info` is turned into JSON only after a check that reported
  // none.
  if (check.error) return app::Answer::error(*check.error);
  return app::Answer::value(check.info.to_json());
}

app::Answer sftp_transfer_remote_to_remote(app::Invocation& call) {
  brinvale::transfer::RemoteToRemoteRequest request;
  request.src_session_id = call.args.required<std::string>("srcSessionId");
  request.dest_session_id = call.args.required<std::string>("destSessionId");
  request.transfer_id = call.args.required<std::string>("transferId");
  request.src_path = call.args.required<std::string>("srcPath");
  request.dest_path = call.args.required<std::string>("destPath");
  request.file_size = call.args.optional<std::uint64_t>("fileSize");
  request.conflict_action = call.args.optional<std::string>("conflictAction");
  return answer_of(brinvale::transfer::transfer_remote_to_remote(call.app, request));
}

}  // namespace brinvale::commands::sftp_transfer

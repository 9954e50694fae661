/*
 * Answers the remote browsing commands: each reads its arguments, looks up the session's file
 * system and calls one operation on it, directly on the command's task. There is no try block, so
 * failures of the lookup or the operation leave as exceptions. Most commands use the lookup that
 * throws; creating a symlink and pinging use the one that can return null, because for them a
 * missing file system has an answer of its own.
 */
#include "commands/browse_remote.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/json.h"
#include "app/json_text.h"
#include "commands/session_lookup.h"
#include "fs/remote_fs.h"
#include "state/app_state.h"

namespace brinvale::commands::sftp_remote {
namespace {

using app::Answer;
using json = app::Json;
using fs::RemoteFs;

// A view, not a copy: `text` must outlive the span and stay unchanged while it is in use. The
// length comes from size(), so NULs inside the text are kept.
std::span<const std::uint8_t> utf8_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Answer sftp_list_remote(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto fs = remote_fs_or_throw(call.state, session_id);
  // `fs::` still means the namespace although a local `fs` is in scope, because a name before `::`
  // is looked up only among namespaces and types.
  fs::RemoteListing listing = fs->list_dir(path);
  // [path, entries], written out entry by entry: a big folder is never held as a tree too.
  return Answer::json_text(app::JsonTextWriter().begin_list().value(listing.path).list(listing.entries).end_list().take());
}

Answer sftp_canonicalize_remote(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto fs = remote_fs_or_throw(call.state, session_id);
  return Answer::value(fs->canonicalize(path));
}

Answer sftp_read_file_text(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto fs = remote_fs_or_throw(call.state, session_id);
  return Answer::value(fs->read_text(path));
}

Answer sftp_write_file_text(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto content = call.args.required<std::string>("content");
  auto fs = remote_fs_or_throw(call.state, session_id);
  // Text goes through the binary write, so its bytes are passed on as they are, with no conversion
  // of line ends or encoding at this point. `content` lives until the call returns, which keeps
  // the span valid.
  fs->write_binary(path, utf8_bytes(content));
  return Answer::null();
}

Answer sftp_read_file_binary(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto fs = remote_fs_or_throw(call.state, session_id);
  // Leaves as bytes, so the content does not have to be valid text as it would in a JSON string.
  return Answer::bytes(fs->read_binary(path));
}

Answer sftp_create_remote_dir(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto fs = remote_fs_or_throw(call.state, session_id);
  fs->create_dir(path);
  return Answer::null();
}

Answer sftp_create_remote_file(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  // Without the flag the call asks for no overwriting, as the local command does.
  const bool overwrite = call.args.optional<bool>("overwrite").value_or(false);
  auto fs = remote_fs_or_throw(call.state, session_id);
  fs->create_file(path, overwrite);
  return Answer::null();
}

Answer sftp_rename_remote(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto old_path = call.args.required<std::string>("oldPath");
  auto new_path = call.args.required<std::string>("newPath");
  auto fs = remote_fs_or_throw(call.state, session_id);
  // The old path comes first; both are strings, so the compiler would not notice a swap.
  fs->rename(old_path, new_path);
  return Answer::null();
}

Answer sftp_create_remote_symlink(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto target = call.args.required<std::string>("target");
  auto link_path = call.args.required<std::string>("linkPath");
  // The throwing lookup is avoided here so that a null result can be answered with the text below.
  // The check must stay ahead of the first use of `fs`.
  std::shared_ptr<RemoteFs> fs = fs::find_remote_fs(call.state, session_id);
  if (!fs) return Answer::error("Symlink creation is not supported on FTP sessions");
  fs->create_symlink(target, link_path);
  return Answer::null();
}

Answer sftp_resolve_remote_symlink(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  // Optional: an absent target stays an empty optional and is not turned into empty text, so
  // resolve_symlink can tell the two apart.
  auto symlink_target = call.args.optional<std::string>("symlinkTarget");
  auto fs = remote_fs_or_throw(call.state, session_id);
  return Answer::value(json(fs->resolve_symlink(path, symlink_target)));
}

Answer sftp_set_permissions(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto permissions = call.args.required<std::uint32_t>("permissions");
  // Required, unlike the overwrite flag of file creation: the caller has to state whether the
  // change goes into subfolders.
  auto recursive = call.args.required<bool>("recursive");
  auto target_type = call.args.optional<std::string>("targetType");
  auto fs = remote_fs_or_throw(call.state, session_id);
  // permission_targets is evaluated before set_permissions is entered, so if it throws, this call
  // has changed no permissions.
  fs->set_permissions(path, permissions, recursive, fs::permission_targets(target_type));
  return Answer::null();
}

Answer sftp_ping(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  std::shared_ptr<RemoteFs> fs = fs::find_remote_fs(call.state, session_id);
  // The null test comes first and keeps ping from being called without a file system. A session
  // that has none therefore answers false instead of an error, though an exception from ping
  // itself would still escape.
  return Answer::value(fs && fs->ping());
}

}  // namespace brinvale::commands::sftp_remote

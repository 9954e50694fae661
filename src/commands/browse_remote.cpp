#include "commands/browse_remote.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/json.h"
#include "commands/session_lookup.h"
#include "fs/remote_fs.h"
#include "state/app_state.h"

namespace brinvale::commands::sftp_remote {
namespace {

using app::Answer;
using json = app::Json;
using sftp::RemoteError;
using sftp::RemoteFs;

// Runs `work` on the remote file system of the call's session: an unknown id answers
// `not_found`, a RemoteError its text.
template <class Work>
Answer on_remote(app::Invocation& call, const std::string& session_id, Work work, Answer not_found) {
  std::shared_ptr<RemoteFs> fs = sftp::find_remote_fs(call.state, session_id);
  if (!fs) return not_found;
  try {
    return work(*fs);
  } catch (const RemoteError& e) {
    return Answer::error(e.what());
  }
}

template <class Work>
Answer on_remote(app::Invocation& call, const std::string& session_id, Work work) {
  return on_remote(call, session_id, std::move(work), session_not_found(session_id));
}

std::span<const std::uint8_t> utf8_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Answer sftp_list_remote(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  return on_remote(call, session_id, [&](RemoteFs& fs) {
    sftp::RemoteListing listing = fs.list_dir(path);
    json entries = json::array();
    entries.get_ref<json::array_t&>().reserve(listing.entries.size());
    for (const auto& entry : listing.entries) entries.push_back(entry);
    return Answer::value(json::array({std::move(listing.path), std::move(entries)}));
  });
}

Answer sftp_canonicalize_remote(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  return on_remote(call, session_id, [&](RemoteFs& fs) { return Answer::value(fs.canonicalize(path)); });
}

Answer sftp_read_file_text(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  return on_remote(call, session_id, [&](RemoteFs& fs) { return Answer::value(fs.read_text(path)); });
}

Answer sftp_write_file_text(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto content = call.args.required<std::string>("content");
  return on_remote(call, session_id, [&](RemoteFs& fs) {
    fs.write_binary(path, utf8_bytes(content));
    return Answer::null();
  });
}

Answer sftp_read_file_binary(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  return on_remote(call, session_id, [&](RemoteFs& fs) { return Answer::bytes(fs.read_binary(path)); });
}

Answer sftp_create_remote_dir(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  return on_remote(call, session_id, [&](RemoteFs& fs) {
    fs.create_dir(path);
    return Answer::null();
  });
}

Answer sftp_create_remote_file(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  const bool overwrite = call.args.optional<bool>("overwrite").value_or(false);
  return on_remote(call, session_id, [&](RemoteFs& fs) {
    fs.create_file(path, overwrite);
    return Answer::null();
  });
}

Answer sftp_rename_remote(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto old_path = call.args.required<std::string>("oldPath");
  auto new_path = call.args.required<std::string>("newPath");
  return on_remote(call, session_id, [&](RemoteFs& fs) {
    fs.rename(old_path, new_path);
    return Answer::null();
  });
}

Answer sftp_create_remote_symlink(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto target = call.args.required<std::string>("target");
  auto link_path = call.args.required<std::string>("linkPath");
  return on_remote(
      call, session_id,
      [&](RemoteFs& fs) {
        fs.create_symlink(target, link_path);
        return Answer::null();
      },
      Answer::error("Symlink creation is not supported on FTP sessions"));
}

Answer sftp_resolve_remote_symlink(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto symlink_target = call.args.optional<std::string>("symlinkTarget");
  return on_remote(call, session_id,
                   [&](RemoteFs& fs) { return Answer::value(json(fs.resolve_symlink(path, symlink_target))); });
}

Answer sftp_set_permissions(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto permissions = call.args.required<std::uint32_t>("permissions");
  auto recursive = call.args.required<bool>("recursive");
  auto target_type = call.args.optional<std::string>("targetType");
  return on_remote(call, session_id, [&](RemoteFs& fs) {
    fs.set_permissions(path, permissions, recursive, sftp::permission_targets(target_type));
    return Answer::null();
  });
}

Answer sftp_ping(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  std::shared_ptr<RemoteFs> fs = sftp::find_remote_fs(call.state, session_id);
  return Answer::value(fs && fs->ping());
}

}  // namespace brinvale::commands::sftp_remote

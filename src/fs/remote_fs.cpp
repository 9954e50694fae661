/*
 * Holds the parts of the remote file system that do not depend on the protocol, and picks the
 * implementation for a session id. Opening for reading goes through look_then_open, where
 * refuse_special_file stops a pipe, device or socket before open_file is called.
 */
#include "fs/remote_fs.h"

#include <fmt/format.h>

#include "base/ascii_case.h"
#include "fs/ftp_fs.h"
#include "fs/ftp_session.h"
#include "fs/sftp_fs.h"
#include "ssh/session.h"
#include "state/app_state.h"

namespace brinvale::fs {

PermissionTargets permission_targets(const std::optional<std::string>& target_type) {
  if (target_type == "dirs") return PermissionTargets::Dirs;
  if (target_type == "files") return PermissionTargets::Files;
  return PermissionTargets::All;
}

std::string permission_failures_text(const std::string& path, const std::vector<std::string>& failures) {
  // Limits only the names, not the count: with 7 failures the text says 7 items, names the first
  // five and ends in "; and 2 more".
  constexpr std::size_t kFailuresNamed = 5;
  std::string named;
  for (std::size_t i = 0; i < failures.size() && i < kFailuresNamed; ++i) {
    if (i > 0) named += "; ";
    named += failures[i];
  }
  if (failures.size() > kFailuresNamed) named += fmt::format("; and {} more", failures.size() - kFailuresNamed);
  return fmt::format("Failed to set permissions on {} item(s) under '{}': {}", failures.size(), path, named);
}

RemoteStatus refuse_special_file(const RemoteAttrs& attrs) {
  if (!attrs.is_special) return {};
  return RemoteFailure{RemoteFailure::Kind::Other, kNotRegularFile};
}

RemoteFs::LookedAndOpened look_then_open(RemoteFs& fs, const std::string& path) {
  // The "not opened" failure only fills the field until the look is done; both ways out of the
  // function replace it.
  RemoteFs::LookedAndOpened out{fs.stat(path), RemoteFailure{RemoteFailure::Kind::Other, "not opened"}};
  // A failed stat is no reason to stop: the file is still opened, and the caller gets both
  // results.
  if (out.look) {
    if (RemoteStatus readable = refuse_special_file(out.look.value()); !readable) {
      out.file = readable.error();
      return out;
    }
  }
  out.file = fs.open_file(path, OpenFor::Reading);
  return out;
}

RemoteFs::LookedAndOpened RemoteFs::look_and_open_for_reading(const std::string& path, const StreamOptions&) {
  return look_then_open(*this, path);
}

RemoteResult<std::unique_ptr<RemoteFile>> open_for_reading(RemoteFs& fs, const std::string& path) {
  // A look that cannot tell a pipe from a file would refuse nothing: the file is opened at once.
  if (!fs.features().special_items) return fs.open_file(path, OpenFor::Reading);
  return std::move(look_then_open(fs, path).file);
}

bool same_remote_server(const RemoteServer& a, const RemoteServer& b) {
  // Host names ignore ASCII case but user names do not, so "Host" equals "host" while users "Bob"
  // and "bob" differ.
  return a.port == b.port && a.username == b.username && ascii_lowercase(a.host) == ascii_lowercase(b.host);
}

std::shared_ptr<RemoteFs> find_remote_fs(const state::AppState& state, std::string_view id) {
  // SFTP sessions are searched first, so an FTP session is looked up only when none of them has
  // the id.
  if (auto session = state.get_session(id)) return std::make_shared<SftpRemoteFs>(std::move(session));
  if (auto session = state.get_ftp_session(id)) return make_ftp_remote_fs(std::move(session));
  return nullptr;
}

}  // namespace brinvale::fs

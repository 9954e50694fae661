#include "fs/remote_fs.h"

#include "fs/sftp_fs.h"
#include "ssh/session.h"
#include "state/app_state.h"

namespace brinvale::sftp {

PermissionTargets permission_targets(const std::optional<std::string>& target_type) {
  if (target_type == "dirs") return PermissionTargets::Dirs;
  if (target_type == "files") return PermissionTargets::Files;
  return PermissionTargets::All;
}

std::shared_ptr<RemoteFs> find_remote_fs(const state::AppState& state, std::string_view id) {
  if (auto session = state.get_session(id)) return std::make_shared<SftpRemoteFs>(std::move(session));
  return nullptr;
}

}  // namespace brinvale::sftp

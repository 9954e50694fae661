/*
 * Reads the git status of a local folder or of one on a session's server and answers both through
 * the same conversion to JSON.
 */
#include "commands/git.h"

#include <string>

#include "app/json.h"
#include "fs/remote_fs.h"
#include "tools/git_status.h"

namespace brinvale::commands::sftp_git {
namespace {

app::Answer answer(const tools::GitRepoStatus& status) { return app::Answer::value(app::Json(status)); }

}  // namespace

app::Answer sftp_get_git_status(app::Invocation& call) {
  const auto path = call.args.required<std::string>("path");
  return answer(tools::get_local_git_status(path));
}

app::Answer sftp_get_remote_git_status(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto path = call.args.required<std::string>("path");
  const auto fs = fs::find_remote_fs(call.state, session_id);
  // The empty braces make a default GitRepoStatus, so an unknown session gives the same shape of
  // answer as a folder with a status.
  if (!fs) return answer({});
  return answer(tools::get_remote_git_status(*fs, path));
}

}  // namespace brinvale::commands::sftp_git

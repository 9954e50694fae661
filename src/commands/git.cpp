#include "commands/git.h"

#include <chrono>
#include <string>

#include "app/json.h"
#include "commands/session_lookup.h"
#include "tools/git_status.h"
#include "ssh/exec.h"
#include "ssh/session.h"

namespace brinvale::commands::sftp_git {
namespace {

using namespace std::chrono_literals;
constexpr auto kRemoteGitLimit = 4s;

app::Answer answer(const sftp::GitRepoStatus& status) { return app::Answer::value(app::Json(status)); }

}  // namespace

app::Answer sftp_get_git_status(app::Invocation& call) {
  const auto path = call.args.required<std::string>("path");
  return answer(sftp::get_local_git_status(path));
}

app::Answer sftp_get_remote_git_status(app::Invocation& call) {
  const auto session_id = call.args.required<std::string>("sessionId");
  const auto path = call.args.required<std::string>("path");
  const auto session = find_ssh_session(call.state, session_id);
  const auto command = sftp::remote_git_status_command(path);
  if (!session || !command) return answer({});
  try {
    // Standard output alone, and whatever of it arrived before the limit: a status cut short
    // still gives its entries.
    const auto result = ssh::run_command(*session->connection, *command, kRemoteGitLimit, ssh::ExecStreams::StdoutOnly);
    return answer(sftp::parse_remote_git_output(result.output));
  } catch (const ssh::ExecError&) {
    return answer({});
  }
}

}  // namespace brinvale::commands::sftp_git

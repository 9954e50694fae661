#pragma once

#include "app/dispatcher.h"

// Git status of the folder a pane shows, locally and on an SSH session's server. Neither
// answers an error: every failure is the empty status.
namespace brinvale::commands::sftp_git {

app::Answer sftp_get_git_status(app::Invocation& call);
app::Answer sftp_get_remote_git_status(app::Invocation& call);

}  // namespace brinvale::commands::sftp_git

#pragma once

#include "app/dispatcher.h"

namespace brinvale::commands::ssh {

// Task command: the host aliases of ~/.ssh/config (with its Include files), read afresh on
// the blocking pool; an array of SshConfigHostEntry or an error text.
app::Answer ssh_list_config_hosts(app::Invocation& call);

// Task commands of the SSH sessions. ssh_connect: {config} -> the new session id;
// ssh_disconnect: {sessionId} -> null (also for an unknown id); ssh_list_sessions: the rows
// of the open sessions; ssh_host_key_respond: {requestId, accept} -> whether a waiting
// host-key prompt received the answer.
app::Answer ssh_connect(app::Invocation& call);
app::Answer ssh_disconnect(app::Invocation& call);
app::Answer ssh_list_sessions(app::Invocation& call);
app::Answer ssh_host_key_respond(app::Invocation& call);

}  // namespace brinvale::commands::ssh

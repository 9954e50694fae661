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

// Task commands of the terminal; each answers "Session '{}' not found" for an id that names
// no SSH session. ssh_write_stdin: {sessionId, data: text} -> null once queued;
// ssh_write_stdin_bytes: {sessionId, data: [byte...]} -> null; ssh_resize_pty: {sessionId,
// cols, rows} -> null; ssh_get_history: {sessionId} -> the history as text (invalid UTF-8 as
// U+FFFD); ssh_attach_stdout: {sessionId, onData: channel} -> the history as raw bytes, the
// channel receiving every later flush; ssh_ack_stdout: {sessionId, onData: channel, bytes} ->
// null: the page has written that many more bytes of the channel's output (see
// ActiveSession::acknowledge_output).
app::Answer ssh_write_stdin(app::Invocation& call);
app::Answer ssh_write_stdin_bytes(app::Invocation& call);
app::Answer ssh_resize_pty(app::Invocation& call);
app::Answer ssh_get_history(app::Invocation& call);
app::Answer ssh_attach_stdout(app::Invocation& call);
app::Answer ssh_ack_stdout(app::Invocation& call);

}  // namespace brinvale::commands::ssh

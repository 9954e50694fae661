#pragma once

// Opening a session channel from the connection's I/O loop, which never blocks: one pass
// per turn of the loop until the server has answered.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <optional>
#include <string>

namespace brinvale::ssh {

// libssh's text for the session's last error ("unknown error" when it has none).
std::string session_error_text(ssh_session session);

// How one pass of the opening ended: open, failed (with the reason), or neither yet.
struct ChannelOpenPass {
  bool open = false;
  std::optional<std::string> failure;
};

// One pass of opening a session channel on `channel`, which the first pass makes (it is
// null until then). The protocol gives the opening no limit of its own: the first pass sets
// `deadline` to now + `limit`, and a pass after it fails with "timed out". On failure the
// caller releases the channel.
ChannelOpenPass open_session_channel_pass(ssh_session session, ssh_channel& channel,
                                          std::optional<std::chrono::steady_clock::time_point>& deadline,
                                          std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit);

// Takes `callbacks` off the channel and frees it; the channel is null after. Nothing when it
// is null already.
void free_session_channel(ssh_channel& channel, ssh_channel_callbacks callbacks);

}  // namespace brinvale::ssh

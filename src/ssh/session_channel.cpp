/*
 * Opens and frees a libssh channel without blocking the loop that drives it. The caller keeps the
 * channel and deadline between passes, so each call resumes the same opening.
 */
#include "ssh/session_channel.h"

namespace brinvale::ssh {

std::string session_error_text(ssh_session session) {
  const char* text = ssh_get_error(session);
  return text != nullptr && *text != '\0' ? text : "unknown error";
}

ChannelOpenPass open_session_channel_pass(ssh_session session, ssh_channel& channel,
                                          std::optional<std::chrono::steady_clock::time_point>& deadline,
                                          std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit) {
  if (channel == nullptr) {
    deadline = now + limit;
    channel = ssh_channel_new(session);
    if (channel == nullptr) return {false, session_error_text(session)};
  }
  const int rc = ssh_channel_open_session(channel);
  if (rc == SSH_AGAIN) {
    // Checked only after libssh has been asked, so an answer on a late pass still counts. With a
    // 30 s limit, a pass at 29 s waits on and one at 30 s fails.
    if (now >= *deadline) return {false, std::string("timed out")};
    return {};
  }
  if (rc != SSH_OK) return {false, session_error_text(session)};
  return {true, std::nullopt};
}

void free_session_channel(ssh_channel& channel, ssh_channel_callbacks callbacks) {
  if (channel == nullptr) return;
  // Must precede the free, so that libssh no longer refers to the owner's callback struct.
  ssh_remove_channel_callbacks(channel, callbacks);
  ssh_channel_free(channel);
  channel = nullptr;
}

}  // namespace brinvale::ssh

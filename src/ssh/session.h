#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "ssh/connect_config.h"
#include "ssh/sftp_channel.h"
#include "ssh/terminal_output.h"
#include "base/user_error.h"

namespace brinvale::app {
class AppHandle;
}

namespace brinvale::ssh {

class SshConnection;


// One live SSH session, held by the application state under its id.
struct ActiveSession {
  std::string id;
  std::string host;
  std::string username;  // trimmed
  std::uint16_t port = 0;
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::mutex> output_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<TerminalOutputState> output = std::make_shared<TerminalOutputState>();
  // The connection: its I/O thread, command queue and library session.
  std::shared_ptr<SshConnection> connection;
  // SFTP channels on the connection, opened on first use: the primary one and the pool of
  // transfer channels with its round-robin counter. Released when the session ends.
  std::shared_ptr<SftpSlot> sftp = std::make_shared<SftpSlot>();
  std::shared_ptr<SftpPool> transfer_sftp_pool = std::make_shared<SftpPool>();
  mutable std::atomic<std::size_t> transfer_sftp_next{0};

  ActiveSession();
  ~ActiveSession();

  // Closes a session that has left the session map: closed flag, Close to the I/O thread
  // (which flushes the pending output), output channel dropped, disconnect, SFTP channels
  // released. Never fails.
  void close();

  // Queues terminal input as one Data message, waiting for room when the queue is full.
  // The error text "Failed to send STDIN: channel closed" once the I/O thread has ended.
  std::optional<std::string> send_stdin(std::vector<std::uint8_t> bytes) const;
  // Queues a window change; "Failed to resize PTY: channel closed" once the I/O thread ended.
  std::optional<std::string> resize_pty(std::uint32_t cols, std::uint32_t rows) const;
  // Makes the page's byte channel the attached output channel (an earlier one receives
  // nothing more) and answers the whole history, oldest byte first. Every later flush goes
  // to the channel: the answer and the later messages fit together without gap or overlap.
  std::vector<std::uint8_t> attach_stdout_channel(std::string channel_id) const;
  // The page of the attached channel `channel_id` has written `bytes` more of its output
  // (see kAllowanceTime); the I/O thread looks again whether to read the shell. An
  // acknowledgement of another channel changes nothing.
  void acknowledge_output(const std::string& channel_id, std::uint64_t bytes) const;
  // The whole history, oldest byte first.
  std::vector<std::uint8_t> history_bytes() const;

  // Opens one new SFTP channel on the connection and starts the SFTP client on it (at most
  // 15 s for the start); keeps nothing. Throws SftpChannelError with the text for the user.
  static std::shared_ptr<sftp::client::SftpSession> open_sftp_subsystem(const std::shared_ptr<SshConnection>& connection);
  // The primary channel, opened on first use (and again once it ended) and shared by every
  // caller. Throws SftpChannelError.
  std::shared_ptr<sftp::client::SftpSession> get_sftp() const;
  // A channel for one single-file download or upload: a new one while the pool holds fewer
  // than 4, then the pooled ones in turn; the primary one when none can be opened. Ended
  // channels leave the pool. Throws SftpChannelError.
  std::shared_ptr<sftp::client::SftpSession> get_transfer_sftp() const;
  // Whether the channel is one of the transfer pool (not the primary one it may lend).
  bool in_transfer_pool(const std::shared_ptr<sftp::client::SftpSession>& channel) const;
  // Drops the session's SFTP channels (their last holder closes each).
  void release_sftp_channels() const;
};

// A row of ssh_list_sessions.
struct SessionInfo {
  std::string session_id;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string protocol;
  app::Json to_json() const;
};

// A failed connect; the message is the text ssh_connect answers.
class ConnectError : public UserError {
 public:
  using UserError::UserError;
};

// The connect flow: transport under the 10-second budget (standing still while a host-key
// prompt waits), host-key check, authentication with the request's one method, PTY shell,
// I/O thread. Sends the progress lines on "ssh:connect_log". Throws ConnectError.
// `on_shell_end` runs on the I/O thread when the shell ends, after the session's SFTP channels
// are released: the owner's clean-up of what else belongs to the session.
std::shared_ptr<ActiveSession> spawn_ssh_session(app::AppHandle& app, const std::string& id,
                                                 const SshConnectConfig& config, std::function<void()> on_shell_end);

// Authenticates with the identities of the agent at SSH_AUTH_SOCK, one at a time. Throws
// ConnectError with the text for the user.
void authenticate_with_system_agent(SshConnection& connection, app::AppHandle& app, const std::string& user);

}  // namespace brinvale::ssh

#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ssh/connect_config.h"

namespace brinvale::app {
class AppHandle;
}
namespace brinvale::state {
class AppState;
}

namespace brinvale::ssh {

class SshConnection;

// The output side of one session: the terminal history and the attached output channel.
struct TerminalOutputState {
  std::deque<std::uint8_t> history;
  std::optional<std::string> channel;
};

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

  ActiveSession();
  ~ActiveSession();

  // Closes a session that has left the session map: closed flag, output channel dropped,
  // Close to the I/O thread, disconnect. Never fails.
  void close();
};

// A row of ssh_list_sessions.
struct SessionInfo {
  std::string session_id;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string protocol;
  nlohmann::json to_json() const;
};

// A failed connect; the message is the text ssh_connect answers.
class ConnectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connect flow: transport under the 10-second budget (standing still while a host-key
// prompt waits), host-key check, authentication with the request's one method, PTY shell,
// I/O thread. Sends the progress lines on "ssh:connect_log". Throws ConnectError.
std::shared_ptr<ActiveSession> spawn_ssh_session(app::AppHandle& app, const std::shared_ptr<state::AppState>& state,
                                                 const std::string& id, const SshConnectConfig& config);

// Authenticates with the identities of the agent at SSH_AUTH_SOCK, one at a time. Throws
// ConnectError with the text for the user.
void authenticate_with_system_agent(SshConnection& connection, app::AppHandle& app, const std::string& user);

}  // namespace brinvale::ssh

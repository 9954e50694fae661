/*
 * Opens an SSH shell session and streams its output to the app. Opening runs in a fixed order:
 * connect and exchange keys under a time budget, decide on the host key, authenticate by password,
 * key file or agent, open the shell, then start the I/O. A failure on the way is logged or thrown
 * as ConnectError with a text for the user. From then on the I/O handlers and the session's
 * methods meet in shared state: the output lock guards the history and the attached channel, and
 * an atomic flag marks the session closed.
 */
#include "ssh/session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "ssh/agent_client.h"
#include "ssh/connection.h"
#include "ssh/host_key_check.h"
#include "base/utf8.h"
#include "ssh/terminal_output.h"

namespace brinvale::ssh {
namespace {

constexpr const char* kTarget = "ssh::session";
// The timeout text in connect_transport spells out "10 seconds", so the two must change together.
constexpr std::chrono::milliseconds kConnectBudget{10000};
// Passed to each connect step. The budget is looked at only between steps, so a longer tick makes
// the timeout coarser.
constexpr std::chrono::milliseconds kBudgetTick{100};

// Compares plain characters, independent of the locale; std::isspace would be undefined for a
// negative char, which non-ASCII bytes can be.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The backward search stops at the first kept character, so the two ends cannot cross: a string of
// blanks only leaves both at the end and gives an empty string. Inner blanks stay, so "  a b "
// gives "a b".
std::string trimmed(const std::string& s) {
  auto b = std::find_if_not(s.begin(), s.end(), is_blank);
  auto e = std::find_if_not(s.rbegin(), std::string::const_reverse_iterator(b), is_blank).base();
  return std::string(b, e);
}

// Sends one line on "ssh:connect_log"; a failure to send is ignored.
class ConnectLog {
 public:
  explicit ConnectLog(app::AppHandle& app) : app_(app) {}
  void operator()(const std::string& line) const {
    try {
      app_.emit("ssh:connect_log", line);
    } catch (...) {
    }
  }

 private:
  app::AppHandle& app_;
};

// TCP connect and key exchange under the budget, which stands still while a prompt waits.
void connect_transport(SshConnection& connection, const std::atomic<bool>& prompt_pending, const std::string& host,
                       std::uint16_t port) {
  // With unfinished steps of 100 ms each, the hundredth brings the 10000 ms to 0 and throws. A
  // step that finishes returns before the budget is looked at.
  auto remaining = kConnectBudget;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    bool done = false;
    try {
      done = connection.connect_step(kBudgetTick);
    } catch (const SshError& e) {
      throw ConnectError(fmt::format("Failed to connect to {}:{}: {}", host, port, e.what()));
    }
    if (done) return;
    const auto now = std::chrono::steady_clock::now();
    if (!prompt_pending.load()) {
      remaining -= std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
      if (remaining.count() <= 0) {
        throw ConnectError(fmt::format("Connection to {}:{} timed out after 10 seconds", host, port));
      }
    }
    // Moves on even while a prompt is pending, so that the time spent waiting for the user is
    // dropped and not charged in the first round after the answer.
    last = now;
  }
}

// Looks at the last three characters without regard to case, so "id_rsa.PUB" counts. Used only to
// word the error once a key has failed to load; it does not keep a file from being tried.
bool ends_with_pub(const std::string& path) {
  if (path.size() < 3) return false;
  std::string tail = path.substr(path.size() - 3);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == "pub";
}

// The RSA hashes to try, each once: the server's preferred one first (the library names
// none), then SHA-512, SHA-256 and the SHA-1 "ssh-rsa" signature.
std::vector<RsaHash> rsa_candidates(std::optional<RsaHash> preferred) {
  // Without a preference the order is Sha512, Sha256, None; with Sha256 preferred it is Sha256,
  // Sha512, None, as the search skips what is already listed.
  std::vector<RsaHash> list;
  if (preferred) list.push_back(*preferred);
  for (auto hash : {RsaHash::Sha512, RsaHash::Sha256, RsaHash::None}) {
    if (std::find(list.begin(), list.end(), hash) == list.end()) list.push_back(hash);
  }
  return list;
}

// Tries one key file and returns only when the server accepts it; every other way out is a
// ConnectError. The file is resolved and loaded before the first attempt, so a bad path or
// passphrase costs no authentication request.
void authenticate_with_key_file(SshConnection& connection, const ConnectLog& log, const std::string& user,
                                const KeyFileAuth& auth) {
  std::optional<std::string> passphrase;
  // An empty passphrase counts as none given.
  if (auth.passphrase && !auth.passphrase->empty()) passphrase = auth.passphrase;
  std::filesystem::path path;
  try {
    path = resolve_private_key_path(auth.path, [&](const std::string& line) { log(line); });
  } catch (const KeyPathError& e) {
    throw ConnectError(e.what());
  }
  std::optional<PrivateKey> key;
  try {
    key.emplace(PrivateKey::load(path, passphrase));
  } catch (const SshError& e) {
    if (ends_with_pub(path.string())) {
      throw ConnectError(fmt::format(
          "Failed to load private key: '{}' is a public key (.pub). Please select the matching private key file "
          "(without the .pub extension).",
          path.string()));
    }
    throw ConnectError(fmt::format("Failed to load private key '{}': {}", path.string(), e.what()));
  }
  const std::string algorithm = key->algorithm();
  // The hash matters to RSA keys alone. Any other key gets a single round with None and is logged
  // by its own algorithm name.
  const std::vector<RsaHash> hashes = key->is_rsa() ? rsa_candidates(std::nullopt) : std::vector<RsaHash>{RsaHash::None};
  std::optional<std::string> last_error;
  for (auto hash : hashes) {
    const std::string label = key->is_rsa() ? std::string(rsa_hash_name(hash)) : algorithm;
    log(fmt::format("Attempting public key authentication ({})...", label));
    auto result = connection.auth_key(user, *key, hash);
    if (result.outcome == AuthOutcome::Accepted) {
      log(fmt::format("Authentication verified ({}).", label));
      return;
    }
    // A refusal sets no error text, so an error from an earlier hash survives it and is what the
    // user finally sees; the general rejection text appears only when no attempt ended in an
    // error.
    if (result.outcome == AuthOutcome::Error) last_error = result.error;
    // The remaining hashes cannot be tried on a connection that is gone.
    if (!connection.is_connected()) break;
  }
  log("Authentication failed: private key rejected by server");
  throw ConnectError(last_error.value_or("Authentication failed: private key rejected"));
}

// The hash name replaces the key algorithm only for a plain RSA key with a hash given;
// certificates keep their algorithm name. An "ssh-ed25519" key with the comment " work " is shown
// as "ssh-ed25519 (work)", and with a blank comment as "ssh-ed25519".
std::string identity_label(const AgentIdentity& identity, std::optional<RsaHash> hash) {
  std::string name = !identity.is_certificate() && identity.is_rsa() && hash ? std::string(rsa_hash_name(*hash))
                                                                             : identity.key_algorithm();
  std::string comment = trimmed(identity.comment);
  return comment.empty() ? name : fmt::format("{} ({})", name, comment);
}

// The terminal side of the I/O thread: coalesces the shell's output, keeps the history,
// hands each flush to the attached channel or the output event, and ends the session's
// local state when the thread ends.
class TerminalPump {
 public:
  // Copies the session's id and shared pointers instead of holding the session: the session owns
  // the connection these handlers go to, so holding it would let the two keep each other alive.
  // The id must be set by now, since the event name is built from it here.
  TerminalPump(app::AppHandle& app, std::function<void()> on_shell_end, const ActiveSession& session)
      : app_(app),
        on_shell_end_(std::move(on_shell_end)),
        id_(session.id),
        output_event_(fmt::format("ssh:stdout:{}", session.id)),
        closed_(session.closed),
        output_mutex_(session.output_mutex),
        output_(session.output),
        sftp_(session.sftp),
        transfer_sftp_pool_(session.transfer_sftp_pool),
        coalescer_([this](std::vector<std::uint8_t> block) { deliver(std::move(block)); }) {}

  // Each handler holds its own share of the pump, which therefore lives as long as any of them.
  // The pump must stay where it was created, because the coalescer's callback captured its
  // address.
  static IoHandlers handlers(const std::shared_ptr<TerminalPump>& pump) {
    IoHandlers h;
    h.on_output = [pump](std::string_view chunk) { pump->coalescer_.on_chunk(chunk, std::chrono::steady_clock::now()); };
    h.deadline = [pump] { return pump->coalescer_.deadline(); };
    h.on_deadline = [pump] { pump->coalescer_.on_deadline(); };
    h.on_shell_end = [pump] { pump->end(true); };
    h.on_close = [pump] { pump->end(false); };
    h.output_held_back = [pump] { return pump->held_back(); };
    return h;
  }

 private:
  void deliver(std::vector<std::uint8_t> block) {
    std::optional<std::string> channel;
    {
      // Adding to the history and reading the channel happen under one lock, matching
      // attach_stdout_channel: a block is either in the history before a new channel attaches or
      // goes to that channel, not both. The bytes are counted as sent before they leave, so that
      // an acknowledgement cannot arrive ahead of its count.
      std::lock_guard lock(*output_mutex_);
      append_to_history(output_->history,
                        std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
      channel = output_->channel;
      if (channel) output_->sent(block.size());
    }
    if (channel) {
      bool sent = true;
      try {
        // Sent from a copied channel id after the lock is released, so a slow receiver does not
        // block those who attach, acknowledge or read the history.
        app_.send_channel(*channel, std::move(block));
      } catch (...) {
        sent = false;
      }
      if (!sent) {
        std::lock_guard lock(*output_mutex_);
        // Another channel may have been attached while the send was failing, so only the one that
        // failed is detached. The block is not sent again; it has already been added to the
        // history.
        if (output_->channel == channel) output_->set_channel(std::nullopt);
      }
      return;
    }
    try {
      // The event carries text, so malformed bytes become U+FFFD here, while a channel gets the
      // raw bytes.
      app_.emit(output_event_,
                to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(block.data()), block.size())));
    } catch (...) {
    }
  }

  bool held_back() {
    std::lock_guard lock(*output_mutex_);
    return output_->held_back(std::chrono::steady_clock::now());
  }

  // The thread ends: with the exit event when the shell went away or a write failed, without
  // it after Close.
  void end(bool exit_event) {
    // Flushed first, while the channel is still attached, so that the last output goes out ahead
    // of the exit event. The closed flag is set before that event, so whoever reacts to it finds
    // the session closed.
    coalescer_.flush();
    closed_->store(true);
    if (exit_event) {
      try {
        app_.emit(fmt::format("ssh:exit:{}", id_), nullptr);
      } catch (...) {
      }
    }
    {
      std::lock_guard lock(*output_mutex_);
      output_->set_channel(std::nullopt);
    }
    release_sftp_channels(*sftp_, *transfer_sftp_pool_);
    if (on_shell_end_) on_shell_end_();
  }

  app::AppHandle& app_;  // the host outlives every session
  std::function<void()> on_shell_end_;
  std::string id_;
  std::string output_event_;
  std::shared_ptr<std::atomic<bool>> closed_;
  std::shared_ptr<std::mutex> output_mutex_;
  std::shared_ptr<TerminalOutputState> output_;
  std::shared_ptr<SftpSlot> sftp_;
  std::shared_ptr<SftpPool> transfer_sftp_pool_;
  // Declared last so that it is destroyed first: its callback uses the members above.
  OutputCoalescer coalescer_;
};

}  // namespace

// Offers the agent's identities one after another in the order listed and returns at the first one
// accepted. No agent, a failed query and an empty list each end with their own text before the
// server is asked anything.
void authenticate_with_system_agent(SshConnection& connection, app::AppHandle& app, const std::string& user) {
  ConnectLog log(app);
  log("Connecting to SSH agent via SSH_AUTH_SOCK...");
  std::optional<AgentClient> agent;
  try {
    agent.emplace(AgentClient::connect_from_env());
  } catch (const AgentError& e) {
    throw ConnectError(fmt::format(
        "Could not connect to SSH agent ({}). Ensure ssh-agent (or 1Password/Bitwarden SSH agent) is running and "
        "SSH_AUTH_SOCK is set.",
        e.what()));
  }
  std::vector<AgentIdentity> identities;
  try {
    identities = agent->list_identities();
  } catch (const AgentError& e) {
    throw ConnectError(fmt::format("Failed to query identities from SSH agent: {}", e.what()));
  }
  if (identities.empty()) {
    log("SSH agent is running, but no identities are loaded.");
    throw ConnectError("SSH agent is running but holds no keys. Add a key with 'ssh-add' or unlock your SSH agent.");
  }
  log(fmt::format("Found {} identit{} in SSH agent. Negotiating authentication...", identities.size(),
                  identities.size() == 1 ? "y" : "ies"));
  const std::optional<RsaHash> preferred;  // the library does not tell the server's preference

  SingleIdentityAgent proxy(*agent);
  int fd = proxy.take_client_fd();  // passes to the library with the first attempt
  std::optional<std::string> last_error;
  // The proxy is told which identity is meant before each attempt. The descriptor is handed over
  // once: the first call passes it and leaves -1 behind, which later calls pass on.
  auto attempt = [&](const AgentIdentity& identity, std::optional<RsaHash> hash) {
    proxy.select(identity);
    auto result = connection.auth_agent(user, std::exchange(fd, -1), hash);
    if (result.outcome == AuthOutcome::Error) last_error = result.error;
    return result.outcome;
  };

  bool closed = false;
  for (const auto& identity : identities) {
    if (!connection.is_connected()) break;
    if (identity.is_certificate()) {
      const auto hash = identity.is_rsa() ? std::optional(preferred.value_or(RsaHash::Sha256)) : std::nullopt;
      const std::string label = identity_label(identity, hash);
      log(fmt::format("Trying SSH agent certificate {}...", label));
      // The library picks the certificate's signature itself.
      if (attempt(identity, std::nullopt) == AuthOutcome::Accepted) {
        log(fmt::format("Authentication verified via SSH agent certificate ({}).", label));
        return;
      }
      continue;
    }
    std::vector<std::optional<RsaHash>> candidates;
    if (identity.is_rsa()) {
      for (auto hash : rsa_candidates(preferred)) candidates.emplace_back(hash);
    } else {
      candidates.emplace_back(std::nullopt);
    }
    for (const auto& hash : candidates) {
      if (!connection.is_connected()) {
        closed = true;
        break;
      }
      const std::string label = identity_label(identity, hash);
      log(fmt::format("Trying SSH agent key {}...", label));
      auto outcome = attempt(identity, hash);
      if (outcome == AuthOutcome::Accepted) {
        log(fmt::format("Authentication verified via SSH agent ({}).", label));
        return;
      }
      // A refusal goes straight to the next identity, without spending further attempts on this
      // key's other hashes; after an error the next hash is still tried.
      if (outcome == AuthOutcome::Refused) break;
    }
    if (closed) break;
  }
  // Still owned here only if no attempt was made, for example when the connection dropped before
  // the first identity.
  if (fd >= 0) ::close(fd);
  log("Authentication failed: none of the SSH agent keys were accepted by server.");
  throw ConnectError(last_error.value_or("Authentication failed: none of the keys in your SSH agent were accepted by the server"));
}

ActiveSession::ActiveSession() = default;
ActiveSession::~ActiveSession() = default;

// The output lock is taken last, so it is not held while the connection closes and the SFTP
// channels are released; the I/O thread needs the same lock to deliver output and to end.
void ActiveSession::close() {
  closed->store(true);
  if (connection) connection->close();
  release_sftp_channels();
  std::lock_guard lock(*output_mutex);
  output->set_channel(std::nullopt);
}

// An empty result means the connection took the command; otherwise the text says why not.
// resize_pty answers the same way.
std::optional<std::string> ActiveSession::send_stdin(std::vector<std::uint8_t> bytes) const {
  if (connection && connection->post(SessionCommand{SessionCommand::Data{std::move(bytes)}})) return std::nullopt;
  return "Failed to send STDIN: channel closed";
}

std::optional<std::string> ActiveSession::resize_pty(std::uint32_t cols, std::uint32_t rows) const {
  if (connection && connection->post(SessionCommand{SessionCommand::Resize{cols, rows}})) return std::nullopt;
  return "Failed to resize PTY: channel closed";
}

// Returns the history so that the new channel's owner can show what came before. Swapping the
// channel and copying the history under one lock leaves no gap between the copy and the first
// block sent.
std::vector<std::uint8_t> ActiveSession::attach_stdout_channel(std::string channel_id) const {
  std::lock_guard lock(*output_mutex);
  output->set_channel(std::move(channel_id));
  return {output->history.begin(), output->history.end()};
}

void ActiveSession::acknowledge_output(const std::string& channel_id, std::uint64_t bytes) const {
  {
    std::lock_guard lock(*output_mutex);
    if (!output->acknowledge(channel_id, bytes, std::chrono::steady_clock::now())) return;
  }
  // Wakes the I/O thread so that it asks again whether output is held back. This happens after the
  // lock is released, as that question takes the same lock.
  if (connection) connection->wake();
}

std::vector<std::uint8_t> ActiveSession::history_bytes() const {
  std::lock_guard lock(*output_mutex);
  return {output->history.begin(), output->history.end()};
}

app::Json SessionInfo::to_json() const {
  return {{"session_id", session_id}, {"host", host}, {"port", port}, {"username", username}, {"protocol", protocol}};
}

// Returns a session only once its shell is open. Until start_io the connection is driven step by
// step from this call, and no ActiveSession exists that a failure would have to close.
std::shared_ptr<ActiveSession> spawn_ssh_session(app::AppHandle& app, const std::string& id,
                                                 const SshConnectConfig& config, std::function<void()> on_shell_end) {
  ConnectLog log(app);
  auto [host, port] = parse_host_and_port(config.host, config.port);
  const std::string username = trimmed(config.username);
  app::logging::info(kTarget, "Connecting to SSH server at {}:{} as '{}'", host, port, username);
  log(fmt::format("Connecting to SSH server at {}:{}...", host, port));
  log("Establishing TCP socket & SSH transport handshake...");

  SshClientHandler handler(app, host, port);
  // Shared with the handler, so connect_transport can see a waiting prompt and stop the clock.
  const auto prompt_pending = handler.prompt_pending();
  std::shared_ptr<SshConnection> connection;
  try {
    connection = std::make_shared<SshConnection>(host, port, config.username);
  } catch (const SshError& e) {
    throw ConnectError(fmt::format("Failed to connect to {}:{}: {}", host, port, e.what()));
  }
  connect_transport(*connection, *prompt_pending, host, port);

  // The host key is decided before any authentication data is sent.
  HostKeyIdentity key;
  try {
    key = connection->server_host_key();
  } catch (const SshError& e) {
    throw ConnectError(fmt::format("Failed to connect to {}:{}: {}", host, port, e.what()));
  }
  if (!handler.check_server_key(key)) {
    std::string text = handler.take_failure().value_or("Host key verification failed: the server's key was not accepted.");
    log(text);
    throw ConnectError(text);
  }

  log(fmt::format("Authenticating as '{}' ({})...", config.username, auth_method_label(config.auth)));
  if (const auto* password = std::get_if<PasswordAuth>(&config.auth)) {
    auto result = connection->auth_password(config.username, password->password);
    if (result.outcome == AuthOutcome::Error) throw ConnectError(fmt::format("Password auth error: {}", result.error));
    if (result.outcome == AuthOutcome::Refused) {
      log("Authentication failed: invalid password");
      throw ConnectError("Authentication failed: invalid password");
    }
  } else if (const auto* key_file = std::get_if<KeyFileAuth>(&config.auth)) {
    authenticate_with_key_file(*connection, log, config.username, *key_file);
  } else {
    authenticate_with_system_agent(*connection, app, config.username);
  }

  log("Authentication verified. Opening channel & requesting PTY shell...");
  try {
    connection->open_shell(config.term, config.cols, config.rows);
  } catch (const SshError& e) {
    throw ConnectError(e.what());
  }
  log("PTY Shell ready. Connection established.");

  auto session = std::make_shared<ActiveSession>();
  session->id = id;
  session->host = host;
  session->username = username;
  session->port = port;
  session->connection = connection;

  // Comes last, once the fields are filled in: the pump copies from the session, and its handlers
  // may run as soon as the I/O starts.
  connection->start_io(TerminalPump::handlers(std::make_shared<TerminalPump>(app, std::move(on_shell_end), *session)));
  return session;
}

}  // namespace brinvale::ssh

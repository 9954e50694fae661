#include "ssh/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive, which serves clients too

#include "app/base64.h"
#include "ssh/host_key_identity.h"
#include "ssh/native_access.h"
#include "ssh/session_channel.h"

namespace brinvale::ssh {
namespace {

// Public-key types offered for user authentication: RSA keys sign with SHA-2.
constexpr const char* kAcceptedTypes =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,"
    "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256";
constexpr long kBlockingTimeoutSeconds = 30;
// A keep-alive goes out after 15 s without anything from the server; the connection counts
// as lost when 3 of them went unanswered.
constexpr std::chrono::seconds kKeepAliveInterval{15};
constexpr int kKeepAliveMaxMissed = 3;

AuthResult auth_result(ssh_session session, int rc) {
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      return {AuthOutcome::Accepted, {}};
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
      return {AuthOutcome::Refused, {}};
    default:
      return {AuthOutcome::Error, session_error_text(session)};
  }
}

}  // namespace

std::string_view rsa_hash_name(RsaHash hash) {
  switch (hash) {
    case RsaHash::Sha512:
      return "rsa-sha2-512";
    case RsaHash::Sha256:
      return "rsa-sha2-256";
    case RsaHash::None:
      break;
  }
  return "ssh-rsa";
}

// ---- PrivateKey ---------------------------------------------------------------------------

struct PrivateKey::Impl {
  ssh_key key = nullptr;
  ~Impl() { ssh_key_free(key); }
};

PrivateKey::PrivateKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
PrivateKey::~PrivateKey() = default;

PrivateKey PrivateKey::load(const std::filesystem::path& path, const std::optional<std::string>& passphrase) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SshError(std::generic_category().message(errno));
  ::close(fd);
  auto impl = std::make_unique<Impl>();
  const int rc = ssh_pki_import_privkey_file(path.c_str(), passphrase ? passphrase->c_str() : nullptr, nullptr,
                                             nullptr, &impl->key);
  if (rc != SSH_OK) {
    throw SshError(passphrase ? "the key could not be decrypted or decoded (wrong passphrase or unsupported format)"
                              : "the key could not be decoded (it needs a passphrase, or its format is unsupported)");
  }
  return PrivateKey(std::move(impl));
}

std::string PrivateKey::algorithm() const {
  const char* name = ssh_key_type_to_char(ssh_key_type(impl_->key));
  return name != nullptr ? name : "unknown";
}

bool PrivateKey::is_rsa() const { return ssh_key_type(impl_->key) == SSH_KEYTYPE_RSA; }

// ---- SshConnection ------------------------------------------------------------------------

struct SshConnection::Impl {
  ssh_session session = nullptr;
  ssh_channel channel = nullptr;
  int wake_fd = -1;
  bool agent_socket_set = false;
  ~Impl() {
    if (channel != nullptr) ssh_channel_free(channel);
    if (session != nullptr) ssh_free(session);
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

SshConnection::SshConnection(const std::string& host, std::uint16_t port, const std::string& user)
    : impl_(std::make_unique<Impl>()) {
  impl_->session = ssh_new();
  if (impl_->session == nullptr) throw SshError("could not create an SSH session");
  ssh_session s = impl_->session;
  const unsigned int port_number = port;
  const int nodelay = 1;
  const bool process_config = false;
  const long timeout = kBlockingTimeoutSeconds;
  if (ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port_number) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, user.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &process_config) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_NODELAY, &nodelay) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, kAcceptedTypes) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK) {
    throw SshError(session_error_text(s));
  }
  ssh_set_blocking(s, 0);
}

SshConnection::~SshConnection() {
  if (io_thread_.joinable() && io_thread_id_ == std::this_thread::get_id()) {
    // Released by the I/O thread's own end-of-shell handler, its last step: nothing of
    // the loop runs after it.
    io_thread_.detach();
  }
  close();
}

bool SshConnection::connect_step(std::chrono::milliseconds wait) {
  const int rc = ssh_connect(impl_->session);
  if (rc == SSH_OK) {
    ssh_set_blocking(impl_->session, 1);
    return true;
  }
  if (rc != SSH_AGAIN) throw SshError(session_error_text(impl_->session));
  const int fd = ssh_get_fd(impl_->session);
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(wait.count()));
  } else {
    std::this_thread::sleep_for(wait);
  }
  return false;
}

HostKeyIdentity SshConnection::server_host_key() {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(impl_->session, &key) != SSH_OK) throw SshError(session_error_text(impl_->session));
  char* base64 = nullptr;
  const int rc = ssh_pki_export_pubkey_base64(key, &base64);
  ssh_key_free(key);
  if (rc != SSH_OK || base64 == nullptr) throw SshError("could not read the server's host key");
  auto blob = app::base64_decode(base64);
  ssh_string_free_char(base64);
  if (!blob) throw SshError("could not read the server's host key");
  try {
    return identity_from_blob(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()));
  } catch (const std::invalid_argument& e) {
    throw SshError(fmt::format("could not read the server's host key: {}", e.what()));
  }
}

bool SshConnection::is_connected() { return ssh_is_connected(impl_->session) != 0; }

AuthResult SshConnection::auth_password(const std::string& user, const std::string& password) {
  return auth_result(impl_->session, ssh_userauth_password(impl_->session, user.c_str(), password.c_str()));
}

namespace {
// Restricts the offered RSA signature to one hash for one attempt.
class AcceptedTypesScope {
 public:
  AcceptedTypesScope(ssh_session session, bool rsa, RsaHash hash) : session_(session), active_(rsa) {
    if (active_) ssh_options_set(session_, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, std::string(rsa_hash_name(hash)).c_str());
  }
  ~AcceptedTypesScope() {
    if (active_) ssh_options_set(session_, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, kAcceptedTypes);
  }
  AcceptedTypesScope(const AcceptedTypesScope&) = delete;
  AcceptedTypesScope& operator=(const AcceptedTypesScope&) = delete;

 private:
  ssh_session session_;
  bool active_;
};
}  // namespace

AuthResult SshConnection::auth_key(const std::string& user, const PrivateKey& key, RsaHash hash) {
  AcceptedTypesScope scope(impl_->session, key.is_rsa(), hash);
  return auth_result(impl_->session, ssh_userauth_publickey(impl_->session, user.c_str(), key.impl_->key));
}

AuthResult SshConnection::auth_agent(const std::string& user, int fd, std::optional<RsaHash> rsa_hash) {
  if (fd >= 0 && !impl_->agent_socket_set) {
    if (ssh_set_agent_socket(impl_->session, fd) != SSH_OK) {
      ::close(fd);
      return {AuthOutcome::Error, session_error_text(impl_->session)};
    }
    impl_->agent_socket_set = true;
  }
  AcceptedTypesScope scope(impl_->session, rsa_hash.has_value(), rsa_hash.value_or(RsaHash::None));
  return auth_result(impl_->session, ssh_userauth_agent(impl_->session, user.c_str()));
}

void SshConnection::open_shell(const std::string& term, std::uint32_t cols, std::uint32_t rows) {
  ssh_session s = impl_->session;
  impl_->channel = ssh_channel_new(s);
  if (impl_->channel == nullptr || ssh_channel_open_session(impl_->channel) != SSH_OK) {
    throw SshError(fmt::format("Failed to open channel: {}", session_error_text(s)));
  }
  if (ssh_channel_request_pty_size(impl_->channel, term.c_str(), static_cast<int>(cols), static_cast<int>(rows)) !=
      SSH_OK) {
    throw SshError(fmt::format("Failed to request PTY: {}", session_error_text(s)));
  }
  (void)ssh_channel_request_env(impl_->channel, "COLORTERM", "truecolor");
  if (ssh_channel_request_shell(impl_->channel) != SSH_OK) {
    throw SshError(fmt::format("Failed to request shell: {}", session_error_text(s)));
  }
}

void SshConnection::start_io(IoHandlers handlers) {
  handlers_ = std::move(handlers);
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake_fd < 0) throw SshError(std::generic_category().message(errno));
  ssh_set_blocking(impl_->session, 0);
  io_thread_ = std::thread([this] { io_loop(); });
  io_thread_id_ = io_thread_.get_id();
}

bool SshConnection::post(SessionCommand command) {
  {
    std::unique_lock lock(queue_mutex_);
    // The I/O thread itself never waits for room: only it makes room.
    const bool own_thread = io_thread_id_ == std::this_thread::get_id();
    queue_room_.wait(lock, [&] { return own_thread || queue_closed_ || queue_.size() < kQueueCapacity; });
    if (queue_closed_ || impl_->wake_fd < 0) return false;
    queue_.push_back(std::move(command));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->wake_fd, &one, sizeof one);
  return true;
}

void SshConnection::wake() {
  std::lock_guard lock(queue_mutex_);
  if (queue_closed_ || impl_->wake_fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(impl_->wake_fd, &one, sizeof one);
}

std::optional<SessionCommand> SshConnection::take_command(bool terminal_only) {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) return std::nullopt;
  if (terminal_only && std::holds_alternative<SessionCommand::Run>(queue_.front().content)) return std::nullopt;
  SessionCommand command = std::move(queue_.front());
  queue_.pop_front();
  queue_room_.notify_all();
  return command;
}

ssh_session NativeAccess::session(SshConnection& connection) { return connection.impl_->session; }

void SshConnection::add_service(std::shared_ptr<ChannelService> service) {
  if (loop_ended_) {
    service->abandon(*this);
    return;
  }
  services_.push_back(std::move(service));
}

void SshConnection::pump_services(std::chrono::steady_clock::time_point now) {
  // A service's pump may add further services: iterate by index over a stable prefix.
  for (std::size_t i = 0; i < services_.size();) {
    auto service = services_[i];
    if (service->pump(*this, now)) {
      ++i;
    } else {
      services_.erase(services_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

namespace {
// The most one read of the shell's output takes, and the slices it is handed on in.
constexpr std::size_t kOutputReadLimit = 0x800000;
constexpr std::size_t kOutputSlice = 0x10000;

void drain_wake_fd(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] auto n = ::read(fd, &count, sizeof count);
}

// Writes all of the bytes in non-blocking mode, letting the session work while the
// channel's window is full. False when the channel or the connection failed.
bool write_all(ssh_session session, ssh_channel channel, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int n = ssh_channel_write(channel, bytes.data() + done, static_cast<std::uint32_t>(bytes.size() - done));
    if (n == SSH_ERROR) return false;
    done += static_cast<std::size_t>(n);
    if (n == 0) {
      if (ssh_channel_is_closed(channel) || !ssh_is_connected(session)) return false;
      pollfd p{ssh_get_fd(session), POLLIN, 0};  // the window grows with a message from the server
      ::poll(&p, 1, 100);
      ssh_channel_poll(channel, 0);
    }
  }
  return true;
}

// Reads all that the library holds of the channel's output (up to kOutputReadLimit) in one
// read; answers the count, 0 when nothing waits, or SSH_ERROR. After a read that leaves its
// receive window under half full, the library opens the whole window again (1.28 MB),
// however much it holds already: reading what it holds piece by piece, with the reader
// behind, would let the server fill window after window into the library's buffer, and a
// typed key's echo would wait behind all of it. Taken whole, the library holds at most one
// window.
int read_waiting_output(ssh_channel channel, int is_stderr, std::vector<char>& into) {
  const int waiting = ssh_channel_poll(channel, is_stderr);
  if (waiting == SSH_ERROR) return SSH_ERROR;
  if (waiting <= 0) return 0;
  const std::size_t count = std::min(static_cast<std::size_t>(waiting), kOutputReadLimit);
  if (into.size() < count) into.resize(count);
  return ssh_channel_read_nonblocking(channel, into.data(), static_cast<std::uint32_t>(count), is_stderr);
}

// Input written in quick succession goes out as one write of up to about this much.
constexpr std::size_t kInputBatchLimit = 0x8000;

// The most reads of the socket (libssh reads 4 KiB at a time) one pass of the loop makes
// while data keeps coming, so that a stream of data does not hold back commands and the
// other channels for long.
constexpr int kReadBurst = 64;

// After a write (input, an SFTP request, a window adjustment, the close of a channel) the
// library only buffers until a poll has shown the socket writable again, and closing the
// socket drops what it buffered. Polls until the output is out (at most a second) and once
// more, so that the disconnect message that follows is written at once.
void settle_output(ssh_event event, ssh_session session) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0 && ssh_is_connected(session) != 0 &&
         std::chrono::steady_clock::now() < until) {
    ssh_event_dopoll(event, 100);
  }
  ssh_event_dopoll(event, 0);
}

// How long a closing connection waits for the server to close after the disconnect message.
constexpr std::chrono::milliseconds kDisconnectLinger{500};

// Ends our side of the socket and reads (and drops) what arrives until the peer closes, it
// fails, or `limit` has passed.
void drain_until_closed(int fd, std::chrono::milliseconds limit) {
  ::shutdown(fd, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + limit;
  char buffer[16384];
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    pollfd p{fd, POLLIN, 0};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait, 1))) <= 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}
}  // namespace

void SshConnection::io_loop() {
  using Clock = std::chrono::steady_clock;
  ssh_session s = impl_->session;
  ssh_channel channel = impl_->channel;
  ssh_event event = ssh_event_new();
  ssh_event_add_session(event, s);

  bool shell_ended = false;
  std::vector<char> output;
  auto last_heard = Clock::now();
  auto last_keepalive = last_heard;
  int missed_keepalives = 0;
  for (bool running = true; running;) {
    // 1. One command; input gathers the Data, Resize and Close commands queued behind it.
    bool had_command = false;
    if (auto command = take_command(false)) {
      had_command = true;
      if (std::holds_alternative<SessionCommand::Close>(command->content)) break;
      if (auto* data = std::get_if<SessionCommand::Data>(&command->content)) {
        std::vector<std::uint8_t> batch = std::move(data->bytes);
        std::optional<SessionCommand::Resize> resize;
        bool close_after = false;
        while (batch.size() < kInputBatchLimit && !close_after) {
          auto next = take_command(true);
          if (!next) break;
          if (auto* more = std::get_if<SessionCommand::Data>(&next->content)) {
            batch.insert(batch.end(), more->bytes.begin(), more->bytes.end());
          } else if (auto* r = std::get_if<SessionCommand::Resize>(&next->content)) {
            resize = *r;
          } else {
            close_after = true;
          }
        }
        if (!write_all(s, channel, batch)) {
          shell_ended = true;
          break;
        }
        if (resize) ssh_channel_change_pty_size(channel, static_cast<int>(resize->cols), static_cast<int>(resize->rows));
        if (close_after) break;
      } else if (auto* resize = std::get_if<SessionCommand::Resize>(&command->content)) {
        ssh_channel_change_pty_size(channel, static_cast<int>(resize->cols), static_cast<int>(resize->rows));
      } else if (auto* run = std::get_if<SessionCommand::Run>(&command->content)) {
        run->work(*this);
      }
    }

    // 2. The shell's output. Reading the channel also reads the socket: what waits there
    // now counts as heard.
    if (pollfd ready{ssh_get_fd(s), POLLIN, 0}; ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      last_heard = Clock::now();
      missed_keepalives = 0;
    }
    // While the output's reader is behind, the channel is left unread: the server stops
    // once the window is used up, and what it sent waits in the library. A lost connection
    // is read out all the same.
    auto held_back = [&] { return handlers_.output_held_back && handlers_.output_held_back() && ssh_is_connected(s); };
    bool failed = false;
    bool had_output = false;
    bool paused = held_back();
    for (int is_stderr : {0, 1}) {
      while (!paused) {
        const int n = read_waiting_output(channel, is_stderr, output);
        if (n == SSH_ERROR) failed = true;
        if (n <= 0) break;
        had_output = true;
        if (handlers_.on_output) {
          for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += kOutputSlice) {
            const std::size_t length = std::min(kOutputSlice, static_cast<std::size_t>(n) - at);
            handlers_.on_output(std::string_view(output.data() + at, length));
          }
        }
        paused = held_back();
      }
    }
    // The shell has ended once what it sent before its end has been read.
    if (failed || !ssh_is_connected(s) ||
        (!paused && (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)))) {
      shell_ended = true;
      break;
    }
    auto now = Clock::now();
    pump_services(now);

    // 3. The output deadline, only when nothing else was waiting.
    std::optional<Clock::time_point> deadline = handlers_.deadline ? handlers_.deadline() : std::nullopt;
    if (!had_command && !had_output && deadline && now >= *deadline) {
      if (handlers_.on_deadline) handlers_.on_deadline();
      deadline = handlers_.deadline ? handlers_.deadline() : std::nullopt;
    }

    // Wait for the server, a command, a deadline or the next keep-alive.
    const auto quiet_since = std::max(last_heard, last_keepalive);
    Clock::time_point wake = std::min(quiet_since + kKeepAliveInterval, now + std::chrono::seconds(1));
    if (deadline) wake = std::min(wake, *deadline);
    for (const auto& service : services_) {
      if (auto at = service->wake_at()) wake = std::min(wake, *at);
    }
    if (had_command || had_output) wake = now;  // more may be waiting: look again at once
    const auto wait_ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now).count());
    const timespec wait{static_cast<time_t>(wait_ns / 1'000'000'000), static_cast<long>(wait_ns % 1'000'000'000)};
    pollfd fds[2] = {{ssh_get_fd(s), POLLIN, 0}, {impl_->wake_fd, POLLIN, 0}};
    if ((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) != 0) fds[0].events |= POLLOUT;
    if (::ppoll(fds, 2, &wait, nullptr) < 0 && errno != EINTR) {
      shell_ended = true;
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) drain_wake_fd(impl_->wake_fd);
    now = Clock::now();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      last_heard = now;
      missed_keepalives = 0;
    }
    // libssh reads the socket a few KiB per poll: while data streams in (a download), it is
    // read on in one go, up to a bound, rather than a pass of the whole loop per few KiB.
    for (int burst = 0; burst < kReadBurst && ssh_event_dopoll(event, 0) == SSH_OK; ++burst) {
    }
    pump_services(now);

    if (now - std::max(last_heard, last_keepalive) >= kKeepAliveInterval) {
      if (missed_keepalives >= kKeepAliveMaxMissed) {
        shell_ended = true;  // the server stopped answering
        break;
      }
      // The first call settles the answer to the previous request, the second sends anew.
      ssh_send_keepalive(s);
      ssh_send_keepalive(s);
      ++missed_keepalives;
      last_keepalive = now;
    }
  }

  loop_ended_ = true;
  for (auto& service : std::exchange(services_, {})) service->abandon(*this);
  settle_output(event, s);
  ssh_event_remove_session(event, s);
  ssh_event_free(event);
  {
    std::lock_guard lock(queue_mutex_);
    queue_closed_ = true;
    queue_.clear();
    queue_room_.notify_all();
  }
  if (shell_ended) {
    if (handlers_.on_shell_end) {
      auto on_end = handlers_.on_shell_end;  // the handler may release this connection
      on_end();
    }
  } else if (handlers_.on_close) {
    handlers_.on_close();
  }
}

void SshConnection::close() {
  std::lock_guard lock(close_mutex_);
  if (closed_) return;
  if (io_thread_.joinable()) {
    post(SessionCommand{SessionCommand::Close{}});
    // Asked from the I/O thread itself: the loop ends after this command, and whoever
    // releases the connection joins it and disconnects.
    if (io_thread_id_ == std::this_thread::get_id()) return;
    io_thread_.join();
  }
  closed_ = true;
  // Closing a socket with unread data resets the connection, and a server that is sending
  // (a shell's output) then fails before it reads the disconnect message. So the socket
  // stays open under a second descriptor while the library closes its own; our side ends
  // after the message and what the server still sends is read until it closes.
  const int fd = ssh_is_connected(impl_->session) != 0 ? ssh_get_fd(impl_->session) : -1;
  const int lingering = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  // The disconnect message (reason 11, by application); the library frees the channels
  // with it.
  ssh_disconnect(impl_->session);
  impl_->channel = nullptr;
  if (lingering >= 0) {
    drain_until_closed(lingering, kDisconnectLinger);
    ::close(lingering);
  }
}

}  // namespace brinvale::ssh

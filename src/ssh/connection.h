#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/text_error.h"
#include "ssh/host_key_check.h"

// The program's own small interface to an SSH connection. The SSH library stays behind it:
// no file outside src/ssh includes the library's headers.
//
// A connection is set up by one thread (connect, host key, authentication, shell), then
// handed to its own I/O thread with start_io(). From then on only the I/O thread touches the
// library's session; other threads reach it through the command queue (post()).
namespace brinvale::ssh {

// A failure of the SSH library; the message is the library's error text.
class SshError : public TextError {
 public:
  using TextError::TextError;
};

// The RSA signature hash of one public-key attempt; None is "ssh-rsa" (SHA-1).
enum class RsaHash { Sha512, Sha256, None };
std::string_view rsa_hash_name(RsaHash hash);

enum class AuthOutcome { Accepted, Refused, Error };
struct AuthResult {
  AuthOutcome outcome = AuthOutcome::Refused;
  std::string error;  // the library's text, for Error
};

// A private key loaded from a file.
class PrivateKey {
 public:
  // Throws SshError with the loader's text (a missing or unreadable file, a wrong or
  // missing passphrase, an unknown format).
  static PrivateKey load(const std::filesystem::path& path, const std::optional<std::string>& passphrase);
  PrivateKey(PrivateKey&&) noexcept;
  PrivateKey& operator=(PrivateKey&&) noexcept;
  ~PrivateKey();

  // The key's SSH name, e.g. "ssh-ed25519" or "ssh-rsa".
  std::string algorithm() const;
  bool is_rsa() const;

 private:
  friend class SshConnection;
  struct Impl;
  explicit PrivateKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class SshConnection;

// One message to a connection's I/O thread.
struct SessionCommand {
  struct Data {
    std::vector<std::uint8_t> bytes;  // terminal input for the shell channel
  };
  struct Resize {
    std::uint32_t cols;
    std::uint32_t rows;
  };
  struct Close {};
  // Work of later features (exec and SFTP channels) run on the I/O thread.
  struct Run {
    std::function<void(SshConnection&)> work;
  };
  std::variant<Data, Resize, Close, Run> content;
};

// What the I/O thread reports: shell output, and the end of the shell (channel closed,
// end of file, a failed write or a lost connection; not a Close command). All of them run
// on the I/O thread; each may be left empty.
struct IoHandlers {
  // One chunk of the shell's output (standard output and standard error, in arrival order).
  std::function<void(std::string_view bytes)> on_output;
  std::function<void()> on_shell_end;
  // When on_deadline must run at the latest (asked after every pass); none for no limit.
  std::function<std::optional<std::chrono::steady_clock::time_point>()> deadline{};
  // The deadline passed while neither a command nor output was waiting.
  std::function<void()> on_deadline{};
  // The thread ends because of a Close command (instead of on_shell_end).
  std::function<void()> on_close{};
  // True while the shell's output is not to be read (its reader is behind); asked before
  // each read. The reader's progress is announced with wake().
  std::function<bool()> output_held_back{};
};

// Work that the I/O thread services pass after pass until it is done, such as an exec
// channel. Added from the I/O thread (a Run command's work) with add_service().
class ChannelService {
 public:
  virtual ~ChannelService() = default;
  // One pass: false once the service is done (it is then dropped).
  virtual bool pump(SshConnection& connection, std::chrono::steady_clock::time_point now) = 0;
  // When the next pass must run at the latest even without traffic; none for no limit.
  virtual std::optional<std::chrono::steady_clock::time_point> wake_at() const = 0;
  // The I/O thread ends (Close, the shell's end, a lost connection): end at once.
  virtual void abandon(SshConnection& connection) = 0;
};

struct NativeAccess;

class SshConnection {
 public:
  static constexpr std::size_t kQueueCapacity = 512;

  // A session for the host and port with the client settings of the program (TCP
  // no-delay, RSA with SHA-2 signatures, no OpenSSH configuration or known_hosts files).
  // Throws SshError.
  SshConnection(const std::string& host, std::uint16_t port, const std::string& user);
  ~SshConnection();
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;

  // One step of the TCP connect and the key exchange, waiting at most `wait` for the
  // server: true once both are done. Throws SshError.
  bool connect_step(std::chrono::milliseconds wait);

  // The server's host key (after the key exchange). Throws SshError.
  HostKeyIdentity server_host_key();

  bool is_connected();

  AuthResult auth_password(const std::string& user, const std::string& password);
  AuthResult auth_key(const std::string& user, const PrivateKey& key, RsaHash hash);
  // Authenticates with what the agent on `fd` lists (ownership of fd passes with the first
  // call; later calls pass -1 to keep it). For a plain RSA key the hash of the attempt.
  AuthResult auth_agent(const std::string& user, int fd, std::optional<RsaHash> rsa_hash);

  // Opens the session channel and requests the PTY, COLORTERM=truecolor and the shell.
  // Throws SshError with the full text ("Failed to open channel: {}", ...).
  void open_shell(const std::string& term, std::uint32_t cols, std::uint32_t rows);

  // Starts the I/O thread, which from now on owns the library's session.
  void start_io(IoHandlers handlers);

  // Queues a command for the I/O thread, waiting for room when 512 are waiting. False when
  // the I/O thread has ended (the command is dropped).
  bool post(SessionCommand command);

  // Makes the I/O thread look at its sources again (from any thread).
  void wake();

  // Ends the I/O thread (Close) and waits for it, then sends the disconnect message.
  // Idempotent; never fails.
  void close();

  // Adds work for the I/O thread to service; on the I/O thread only. A service added after
  // the loop ended is abandoned at once.
  void add_service(std::shared_ptr<ChannelService> service);

 private:
  friend struct NativeAccess;
  struct Impl;
  void io_loop();
  // The next waiting command; with `terminal_only`, only Data, Resize and Close are taken.
  std::optional<SessionCommand> take_command(bool terminal_only);
  void pump_services(std::chrono::steady_clock::time_point now);

  std::vector<std::shared_ptr<ChannelService>> services_;  // I/O thread only
  bool loop_ended_ = false;                                 // I/O thread only

  std::unique_ptr<Impl> impl_;
  IoHandlers handlers_;

  std::mutex queue_mutex_;
  std::condition_variable queue_room_;
  std::deque<SessionCommand> queue_;
  bool queue_closed_ = false;

  std::mutex close_mutex_;
  bool closed_ = false;
  std::thread io_thread_;
  std::thread::id io_thread_id_;  // set once by start_io
};

}  // namespace brinvale::ssh

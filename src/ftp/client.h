#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_error.h"

// Our FTP and explicit-FTPS client: one logged-in control connection over Boost.Asio (and
// OpenSSL for TLS), used by one thread at a time, and the data connections it opens.
//
// Every read and write, the TCP connect and the TLS handshakes included, ends after the
// connection's time limit (30 s by default); a connection whose operation ran out of time or
// failed in transport is closed and answers every later call with a transport failure.
// Data connections are passive (PASV) and always go to the control connection's peer with
// the port of the reply; an address in the reply is never dialled. RETR and STOR are sent in
// one write with their PASV (the replies read in order), saving a round trip per file. On a
// secure connection the data connections are TLS too and resume the control connection's TLS
// session.
//
// Every text written to the control connection goes through one checked writer: a CR, LF or
// NUL in an argument is refused before anything is sent (FtpError::Kind::Refused).
//
// What one reply or one listing may hold is bounded: a reply line at 64 KiB, a reply at 4 MiB
// and 100,000 lines, a listing at kListingByteLimit bytes and kListingLineLimit lines. A server
// that sends more is answered with a transport failure (a listing past its bounds with a
// failure of its own, on a connection that goes on).
namespace brinvale::ftp {

inline constexpr std::chrono::milliseconds kFtpTimeLimit{30000};
inline constexpr std::size_t kReplyByteLimit = 4u << 20;
inline constexpr std::size_t kListingByteLimit = 128u << 20;
inline constexpr std::size_t kListingLineLimit = 2'000'000;

// A failed FTP operation. what() is the text the callers wrap into their own messages: an
// unexpected reply reads "[550] No such file." (its code in brackets); a transport failure
// names what happened ("connection closed by the server", "timed out after 30 s", the system's
// text, "[421] ..." for a server that closes the session); a reply that cannot be read
// contains "invalid syntax". The kind, never the text, tells a lost connection from the rest.
class FtpError : public TextError {
 public:
  enum class Kind {
    Reply,      // the server answered with another code than the expected ones
    Transport,  // the connection failed, closed or timed out; it cannot be used any more
    Refused,    // an argument was refused before anything was sent
    Tls,        // the TLS upgrade or a TLS handshake failed
    Certificate,  // the TLS handshake failed because the server's certificate was not accepted
    Stopped,    // the caller's stop test ended a wait on a data connection; the connection is closed
    TooLarge,   // a listing past its bounds; the control connection goes on
  };
  FtpError(Kind kind, const std::string& text, int code = 0) : TextError(text), kind_(kind), code_(code) {}
  Kind kind() const { return kind_; }
  int code() const { return code_; }  // the reply code for Kind::Reply, and 421 for a server closing the session

 private:
  Kind kind_;
  int code_;
};

inline constexpr const char* kControlCharactersText = "Invalid path: contains control characters";

// One server reply: its code and its lines (the last one holds the code too).
struct Reply {
  int code = 0;
  std::vector<std::string> lines;
  std::string text() const;  // the lines joined with " " (the last line without its code)
};

struct FtpSettings {
  std::string host;
  std::uint16_t port = 21;
  std::string username;
  std::string password;
  bool secure = false;
  bool allow_invalid_certs = false;
  std::chrono::milliseconds time_limit = kFtpTimeLimit;
  // Extra certificate authorities (PEM) trusted beside the system's, for tests; empty for none.
  std::string extra_ca_file;
};

class FtpClient;

// A data connection opened for one RETR, STOR, LIST or MLSD. finish() closes it (after TLS
// close-notify on a secure connection) and reads the closing reply; a transfer counts only
// when that reply is 226 or 250. Dropped without finish(), it is closed and the control
// connection's pending reply is left unread: the client must be dropped too.
class DataStream {
 public:
  virtual ~DataStream() = default;
  // Up to out.size() bytes; 0 at the end of the data.
  virtual std::size_t read(std::span<std::uint8_t> out) = 0;
  virtual void write(std::span<const std::uint8_t> data) = 0;
  // Closes the data connection and reads the closing reply; throws FtpError unless it is
  // 226 or 250.
  virtual void finish() = 0;
  // After the last write: on a TLS connection the close-notify, so that a failure to end the
  // stream is told apart from the closing reply (finish() then does not send it again).
  virtual void flush() = 0;
  // A test looked at about every 50 ms while a read or write waits: once it answers true the
  // wait ends with FtpError::Kind::Stopped (the control connection is then not used again).
  virtual void stop_when(std::function<bool()> stop) = 0;
};

class FtpClient {
 public:
  // Connects, upgrades with AUTH TLS, PBSZ 0 and PROT P when secure, logs in, sets TYPE I and
  // asks PWD. Throws ConnectFailure with the user-facing texts of each step.
  static std::unique_ptr<FtpClient> connect(const FtpSettings& settings, std::string& initial_dir);

  virtual ~FtpClient() = default;

  // Sends one command (the verb and, when not empty, a space and the argument) and reads its
  // reply; throws FtpError when the reply's code is not among `accepted` (first digits match
  // when an accepted value is below 10: 2 accepts every 2xx).
  virtual Reply command(std::string_view verb, std::string_view argument, std::initializer_list<int> accepted) = 0;

  // The usual verbs; each throws FtpError.
  std::string pwd();
  void cwd(std::string_view path);
  void type_binary();
  void type_ascii();
  std::uint64_t size(std::string_view path);
  void mkd(std::string_view path);
  void rmd(std::string_view path);
  void dele(std::string_view path);
  void rename(std::string_view from, std::string_view to);
  void noop();
  // QUIT, its reply waited for at most a short while; never throws.
  virtual void quit() noexcept = 0;

  // The data commands: the stream after the server's 125/150.
  virtual std::unique_ptr<DataStream> retr(std::string_view path) = 0;
  virtual std::unique_ptr<DataStream> stor(std::string_view path) = 0;
  // The lines of LIST (without an argument when `path` is empty) or MLSD, their line ends
  // removed, the closing reply checked. A listing past kListingByteLimit or kListingLineLimit,
  // or with a line longer than 64 KiB, throws FtpError::Kind::TooLarge ("the listing is larger
  // than ..."): its data connection is closed and the control connection goes on.
  virtual std::vector<std::string> list(std::string_view path) = 0;
  virtual std::vector<std::string> mlsd(std::string_view path) = 0;

  virtual bool secure() const = 0;
  // False once a transport failure closed the connection.
  virtual bool usable() const = 0;
};

// The texts of connect(): thrown with the whole user-facing message.
class ConnectFailure : public TextError {
 public:
  using TextError::TextError;
};

// Whether the failure means the connection is gone (a transport failure or a 421): the
// condition for one reconnect.
inline bool is_lost_connection(const FtpError& e) { return e.kind() == FtpError::Kind::Transport; }

// The 227 reply's port, or nothing when the reply cannot be read. The address in the reply
// is not used.
std::optional<std::uint16_t> pasv_port(std::string_view reply_text);

}  // namespace brinvale::ftp

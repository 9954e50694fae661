#include "ftp/client.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <functional>
#include <mutex>
#include <utility>

#include <fmt/format.h>


namespace brinvale::ftp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using TlsStream = asio::ssl::stream<tcp::socket>;

// How one timed asynchronous operation ended.
struct Outcome {
  error_code ec;
  std::size_t n = 0;
  bool done = false;
};

struct Done {
  Outcome* out;
  void operator()(const error_code& ec) const {
    out->ec = ec;
    out->done = true;
  }
  void operator()(const error_code& ec, std::size_t n) const {
    out->ec = ec;
    out->n = n;
    out->done = true;
  }
  void operator()(const error_code& ec, const tcp::endpoint&) const { (*this)(ec); }
  void operator()(const error_code& ec, const tcp::resolver::results_type&) const { (*this)(ec); }
};

std::string limit_text(std::chrono::milliseconds limit) {
  return fmt::format("timed out after {} s", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

// How often a wait with a stop test looks at it.
constexpr std::chrono::milliseconds kStopSlice{50};

// Runs one asynchronous operation on `io` to its end or until `limit` passes (or `stop`, when
// given, answers true: `stopped` is set); then `abort` closes what it waits on, and the
// operation is drained so nothing refers to `out` later.
template <class Start>
Outcome run_timed(asio::io_context& io, std::chrono::milliseconds limit, Start&& start,
                  const std::function<void()>& abort, bool& timed_out, const std::function<bool()>* stop = nullptr,
                  bool* stopped = nullptr) {
  Outcome out;
  io.restart();
  start(Done{&out});
  timed_out = false;
  if (stop && *stop) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!out.done) {
      if ((*stop)()) {
        if (stopped) *stopped = true;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      io.run_for(std::min<std::chrono::steady_clock::duration>(kStopSlice, deadline - now));
    }
  } else {
    io.run_for(limit);
  }
  if (!out.done) {
    timed_out = !(stopped && *stopped);
    abort();
    io.restart();
    io.run();
  }
  return out;
}

std::string transport_text(const error_code& ec) {
  if (ec == asio::error::eof) return "connection closed by the server";
  if (ec == asio::error::connection_reset) return "connection reset by the server";
  if (ec == asio::ssl::error::stream_truncated) return "connection closed by the server (TLS stream truncated)";
  return ec.message();
}

bool has_control_character(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The sessions the server handed out, newest last. A TLS 1.3 server may take each ticket only
// once, so every data connection resumes with a ticket of its own; the tickets of one
// connection's handshake (the control connection's and each data connection's) come here.
class TlsSessions {
 public:
  ~TlsSessions() {
    for (SSL_SESSION* s : sessions_) SSL_SESSION_free(s);
  }
  void add(SSL_SESSION* session) {
    std::lock_guard lock(mutex_);
    sessions_.push_back(session);
    if (sessions_.size() > 16) {
      SSL_SESSION_free(sessions_.front());
      sessions_.erase(sessions_.begin());
    }
  }
  // The newest resumable session (the caller frees it), or null.
  SSL_SESSION* take() {
    std::lock_guard lock(mutex_);
    while (!sessions_.empty()) {
      SSL_SESSION* s = sessions_.back();
      sessions_.pop_back();
      if (SSL_SESSION_is_resumable(s) == 1) return s;
      SSL_SESSION_free(s);
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<SSL_SESSION*> sessions_;
};

// Our own slot of the context's data (slot 0 is Asio's, for its verify callback).
int sessions_slot() {
  static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

int keep_new_session(SSL* ssl, SSL_SESSION* session) {
  auto* store = static_cast<TlsSessions*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sessions_slot()));
  if (!store) return 0;
  store->add(session);
  return 1;  // the store owns it now
}

// The TLS library's configuration and the process's one-time set-up.
std::shared_ptr<asio::ssl::context> make_tls_context(const FtpSettings& settings, TlsSessions& sessions) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* native = ctx->native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    throw ConnectFailure("Failed to configure FTPS TLS protocol versions: the TLS library refused TLS 1.2 and 1.3");
  }
  // The client keeps the sessions the server hands out, so data connections can resume them.
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_set_ex_data(native, sessions_slot(), &sessions);
  SSL_CTX_sess_set_new_cb(native, &keep_new_session);
  if (settings.allow_invalid_certs) {
    ctx->set_verify_mode(asio::ssl::verify_none);
  } else {
    error_code ec;
    ctx->set_default_verify_paths(ec);
    if (!ec && !settings.extra_ca_file.empty()) ctx->load_verify_file(settings.extra_ca_file, ec);
    if (ec) throw ConnectFailure(fmt::format("Failed to initialize OS TLS certificate verifier: {}", ec.message()));
    ctx->set_verify_mode(asio::ssl::verify_peer);
  }
  return ctx;
}

// The server name (SNI, for names only) and the name or address the certificate must hold.
void name_the_server(SSL* ssl, const std::string& host, bool verify) {
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
  if (!verify) return;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (!ec) {
    X509_VERIFY_PARAM_set1_ip_asc(param, address.to_string().c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
}

std::string tls_failure_text(const error_code& ec, SSL* ssl) {
  std::string text = ec.message();
  if (ssl) {
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) text += fmt::format(": {}", X509_verify_cert_error_string(verified));
  }
  return text;
}

class Connection;

class Data final : public DataStream {
 public:
  Data(Connection& owner, tcp::socket socket) : owner_(owner), socket_(std::move(socket)) {}
  ~Data() override;

  void start_tls(asio::ssl::context& ctx, SSL_SESSION* session, const std::string& host, bool verify);
  std::size_t read(std::span<std::uint8_t> out) override;
  void write(std::span<const std::uint8_t> data) override;
  void finish() override;
  void flush() override;
  void stop_when(std::function<bool()> stop) override { stop_ = std::move(stop); }
  // The server refused the command: nothing more comes on this connection.
  void finish_refused() {
    finished_ = true;
    close_quietly();
  }

 private:
  void close_quietly();
  // A stopped wait: the transfer is given up, and with it the control connection, whose
  // closing reply may never come.
  [[noreturn]] void throw_stopped();
  // One read of what the connection gives; and whether more bytes wait already.
  std::size_t read_some(std::span<std::uint8_t> out);
  bool has_arrived();
  // One timed write of all of `data`.
  void write_now(std::span<const std::uint8_t> data);
  void send_batch();
  std::function<void()> aborter() {
    return [this] {
      error_code ignored;
      lowest().close(ignored);
    };
  }
  tcp::socket& lowest() { return tls_ ? tls_->next_layer() : socket_; }

  Connection& owner_;
  tcp::socket socket_;
  std::unique_ptr<TlsStream> tls_;
  std::function<bool()> stop_;
  // On a TLS connection, what is written is gathered to kWriteBatch bytes before it goes out:
  // one timed write then hands the TLS layer 16 records instead of the 4 of a 64 KiB write,
  // for a quarter of the rounds through the event loop per byte. flush() or finish() sends the rest.
  static constexpr std::size_t kWriteBatch = 0x40000;
  std::vector<std::uint8_t> batch_;
  bool at_end_ = false;
  bool finished_ = false;
  bool flushed_ = false;
};

class Connection final : public FtpClient {
 public:
  explicit Connection(FtpSettings settings) : settings_(std::move(settings)), socket_(io_) {}
  ~Connection() override {
    error_code ignored;
    lowest().close(ignored);
  }

  // --- Opening ------------------------------------------------------------------------------
  void open() {
    tcp::resolver resolver(io_);
    bool timed_out = false;
    tcp::resolver::results_type endpoints;
    Outcome resolved = run_timed(
        io_, settings_.time_limit,
        [&](Done done) {
          resolver.async_resolve(settings_.host, std::to_string(settings_.port),
                                 [&endpoints, done](const error_code& ec, tcp::resolver::results_type results) {
                                   endpoints = std::move(results);
                                   done(ec);
                                 });
        },
        [&] { resolver.cancel(); }, timed_out);
    if (timed_out) throw FtpError(FtpError::Kind::Transport, limit_text(settings_.time_limit));
    if (resolved.ec) throw FtpError(FtpError::Kind::Transport, resolved.ec.message());
    Outcome connected = run_timed(
        io_, settings_.time_limit, [&](Done done) { asio::async_connect(socket_, endpoints, done); }, aborter(),
        timed_out);
    if (timed_out) throw FtpError(FtpError::Kind::Transport, limit_text(settings_.time_limit));
    if (connected.ec) throw FtpError(FtpError::Kind::Transport, connected.ec.message());
    socket_.set_option(tcp::no_delay(true), connected.ec);
    peer_ = socket_.remote_endpoint(connected.ec);
    Reply greeting = read_reply();
    if (greeting.code / 100 != 2) throw unexpected(greeting);
  }

  void upgrade() {
    ctx_ = make_tls_context(settings_, sessions_);
    command("AUTH", "TLS", {234});
    tls_ = std::make_unique<TlsStream>(std::move(socket_), *ctx_);
    name_the_server(tls_->native_handle(), settings_.host, !settings_.allow_invalid_certs);
    bool timed_out = false;
    Outcome shaken = run_timed(
        io_, settings_.time_limit, [&](Done done) { tls_->async_handshake(asio::ssl::stream_base::client, done); },
        aborter(), timed_out);
    if (timed_out) {
      broken_ = true;
      throw FtpError(FtpError::Kind::Tls, "TLS handshake " + limit_text(settings_.time_limit));
    }
    if (shaken.ec) {
      broken_ = true;
      const bool refused_certificate = SSL_get_verify_result(tls_->native_handle()) != X509_V_OK;
      throw FtpError(refused_certificate ? FtpError::Kind::Certificate : FtpError::Kind::Tls,
                     tls_failure_text(shaken.ec, tls_->native_handle()));
    }
    command("PBSZ", "0", {200});
    command("PROT", "P", {200});
  }

  // --- The control connection ---------------------------------------------------------------
  Reply command(std::string_view verb, std::string_view argument, std::initializer_list<int> accepted) override {
    Reply reply = exchange(verb, argument);
    if (!accepts(accepted, reply.code)) throw unexpected(reply);
    return reply;
  }

  void quit() noexcept override {
    if (broken_) return;
    try {
      const auto limit = settings_.time_limit;
      settings_.time_limit = std::min(limit, std::chrono::milliseconds(2000));
      exchange("QUIT", "");
      settings_.time_limit = limit;
    } catch (...) {
    }
  }

  std::unique_ptr<DataStream> retr(std::string_view path) override { return open_transfer("RETR", path); }
  std::unique_ptr<DataStream> stor(std::string_view path) override { return open_transfer("STOR", path); }
  std::vector<std::string> list(std::string_view path) override { return lines_of("LIST", path); }
  std::vector<std::string> mlsd(std::string_view path) override { return lines_of("MLSD", path); }

  bool secure() const override { return tls_ != nullptr; }
  bool usable() const override { return !broken_; }

  // --- For the data connections -------------------------------------------------------------
  asio::io_context& io() { return io_; }
  std::chrono::milliseconds time_limit() const { return settings_.time_limit; }
  void mark_pending_reply() { pending_reply_ = true; }
  Reply read_reply_now() { return read_reply(); }
  void fail(const FtpError& error) {
    if (error.kind() == FtpError::Kind::Transport) broken_ = true;
  }
  // Not used again: a transfer was given up before its closing reply.
  void abandon() {
    broken_ = true;
    error_code ignored;
    lowest().close(ignored);
  }

  static FtpError unexpected(const Reply& reply) {
    return FtpError(FtpError::Kind::Reply, fmt::format("[{}] {}", reply.code, reply.text()), reply.code);
  }

 private:
  static bool accepts(std::initializer_list<int> accepted, int code) {
    return std::any_of(accepted.begin(), accepted.end(),
                       [code](int a) { return a < 10 ? code / 100 == a : code == a; });
  }

  tcp::socket& lowest() { return tls_ ? tls_->next_layer() : socket_; }
  std::function<void()> aborter() {
    return [this] {
      error_code ignored;
      lowest().close(ignored);
    };
  }

  void ensure_usable() const {
    if (broken_) throw FtpError(FtpError::Kind::Transport, "not connected: the connection was closed after a failure");
  }

  // The one writer of the control connection: the command and its reply; with `next`, a
  // second command sent in the same write, whose reply the caller reads after.
  Reply exchange(std::string_view verb, std::string_view argument,
                 std::optional<std::pair<std::string_view, std::string_view>> next = std::nullopt) {
    if (has_control_character(verb) || has_control_character(argument) ||
        (next && (has_control_character(next->first) || has_control_character(next->second)))) {
      throw FtpError(FtpError::Kind::Refused, kControlCharactersText);
    }
    ensure_usable();
    if (pending_reply_) {
      pending_reply_ = false;
      read_reply();
    }
    std::string line;
    auto add = [&line](std::string_view v, std::string_view a) {
      line += v;
      if (!a.empty()) {
        line += ' ';
        line += a;
      }
      line += "\r\n";
    };
    add(verb, argument);
    if (next) add(next->first, next->second);
    write_all(line);
    return read_reply();
  }

  void write_all(std::string_view bytes) {
    bool timed_out = false;
    Outcome written = run_timed(
        io_, settings_.time_limit,
        [&](Done done) {
          if (tls_) {
            asio::async_write(*tls_, asio::buffer(bytes.data(), bytes.size()), done);
          } else {
            asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), done);
          }
        },
        aborter(), timed_out);
    if (timed_out) transport_failure(limit_text(settings_.time_limit));
    if (written.ec) transport_failure(transport_text(written.ec));
  }

  [[noreturn]] void transport_failure(const std::string& text, int code = 0) {
    broken_ = true;
    error_code ignored;
    lowest().close(ignored);
    throw FtpError(FtpError::Kind::Transport, text, code);
  }

  std::string read_line() {
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (buffer_.size() > 65536) transport_failure("invalid syntax: a reply line longer than 64 KiB");
      char chunk[4096];
      bool timed_out = false;
      Outcome got = run_timed(
          io_, settings_.time_limit,
          [&](Done done) {
            if (tls_) {
              tls_->async_read_some(asio::buffer(chunk), done);
            } else {
              socket_.async_read_some(asio::buffer(chunk), done);
            }
          },
          aborter(), timed_out);
      if (timed_out) transport_failure(limit_text(settings_.time_limit));
      if (got.ec) transport_failure(transport_text(got.ec));
      buffer_.append(chunk, got.n);
    }
  }

  static int code_of(std::string_view line) {
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2]))) {
      return -1;
    }
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  }

  // One reply, multi-line ones included ("123-..." up to the line "123 ..."). A 421 is the
  // server closing the session: the connection is lost.
  Reply read_reply() {
    Reply reply;
    std::string first = read_line();
    const int code = code_of(first);
    if (code < 100) transport_failure(fmt::format("invalid syntax in the server's reply '{}'", first));
    reply.code = code;
    std::size_t total = first.size();
    reply.lines.push_back(first);
    if (first.size() > 3 && first[3] == '-') {
      const std::string end = first.substr(0, 3) + " ";
      for (;;) {
        std::string line = read_line();
        const bool last = line.rfind(end, 0) == 0 || line == first.substr(0, 3);
        total += line.size();
        reply.lines.push_back(std::move(line));
        if (last) break;
        if (reply.lines.size() > 100000) transport_failure("invalid syntax: a reply of more than 100000 lines");
        if (total > kReplyByteLimit) transport_failure("invalid syntax: a reply larger than 4 MiB");
      }
    }
    if (reply.code == 421) transport_failure(fmt::format("[421] {}", reply.text()), 421);
    return reply;
  }

  // RETR and STOR: PASV and the command leave in one write, so that the server reads the
  // command while the data connection is dialled and a file costs one round trip less. The
  // replies are read in their order.
  std::unique_ptr<Data> open_transfer(std::string_view verb, std::string_view argument) {
    Reply passive = exchange("PASV", "", std::pair{verb, argument});
    if (passive.code != 227) {
      // Without a passive port the server refuses the command too; that reply is read and
      // dropped, so the connection stays in step.
      try {
        read_reply();
      } catch (const FtpError&) {
      }
      throw unexpected(passive);
    }
    std::unique_ptr<Data> stream;
    try {
      stream = dial(passive);
    } catch (const FtpError& failed) {
      // The server either refused the command already (its passive port then closed, e.g. on a
      // missing file: its reply is the answer, as without the early command) or waits for a
      // data connection that will not come; then the connection is not used again.
      if (failed.kind() == FtpError::Kind::Reply && failed.code() == kRefusedDial) {
        Reply answer;
        try {
          answer = read_reply();
        } catch (const FtpError& closing) {
          // A server that closes the session says so: that is the answer.
          if (closing.code() == 421) throw;
          throw failed;
        }
        if (answer.code / 100 != 1) throw unexpected(answer);
      }
      broken_ = true;
      throw;
    }
    return started_transfer(std::move(stream), read_reply());
  }

  std::unique_ptr<Data> open_data(std::string_view verb, std::string_view argument) {
    if (has_control_character(argument)) throw FtpError(FtpError::Kind::Refused, kControlCharactersText);
    Reply passive = command("PASV", "", {227});
    std::unique_ptr<Data> stream = dial(passive);
    return started_transfer(std::move(stream), exchange(verb, argument));
  }

  // The data connection to the control connection's peer at the port of a 227 reply: a reply
  // never aims our connection at another host. A refused connect, or one reset because the
  // server closed its passive port while our connect waited in its queue, throws with kRefusedDial.
  static constexpr int kRefusedDial = -1;
  std::unique_ptr<Data> dial(const Reply& passive) {
    const auto port = pasv_port(passive.text());
    if (!port) throw FtpError(FtpError::Kind::Reply, fmt::format("invalid syntax in PASV reply: {}", passive.text()));
    // Always the control connection's peer: a reply never aims our connection at another host.
    tcp::socket data(io_);
    bool timed_out = false;
    const tcp::endpoint target(peer_.address(), *port);
    Outcome connected = run_timed(
        io_, settings_.time_limit, [&](Done done) { data.async_connect(target, done); },
        [&] {
          error_code ignored;
          data.close(ignored);
        },
        timed_out);
    if (timed_out) throw FtpError(FtpError::Kind::Transport, "data connection " + limit_text(settings_.time_limit));
    if (connected.ec) {
      throw FtpError(FtpError::Kind::Reply, fmt::format("could not open the data connection: {}", connected.ec.message()),
                     connected.ec == asio::error::connection_refused || connected.ec == asio::error::connection_reset
                         ? kRefusedDial
                         : 0);
    }
    data.set_option(tcp::no_delay(true), connected.ec);
    return std::make_unique<Data>(*this, std::move(data));
  }

  // The data connection after the command's reply: refused (closed, the reply thrown), or
  // started, with TLS resuming the control connection's session when secure.
  std::unique_ptr<Data> started_transfer(std::unique_ptr<Data> stream, const Reply& started) {
    if (started.code / 100 != 1) {
      // Refused: the data connection is closed without a closing reply to wait for.
      stream->finish_refused();
      throw unexpected(started);
    }
    if (tls_) {
      SSL_SESSION* session = sessions_.take();
      if (!session) session = SSL_get1_session(tls_->native_handle());
      try {
        stream->start_tls(*ctx_, session, settings_.host, !settings_.allow_invalid_certs);
      } catch (...) {
        if (session) SSL_SESSION_free(session);
        throw;
      }
      if (session) SSL_SESSION_free(session);
    }
    return stream;
  }

  // The listing's lines as they arrive, within the listing's bounds. CR LF ends a line where
  // the server uses it (the first line end tells), so a lone LF inside a name stays in it.
  std::vector<std::string> lines_of(std::string_view verb, std::string_view argument) {
    auto stream = open_data(verb, argument);
    std::vector<std::string> lines;
    std::string pending;
    std::optional<bool> crlf;
    std::size_t total = 0;
    auto too_large = [&](const char* what) -> FtpError {
      // The rest is not read: the data connection is closed, its closing reply read by the next command.
      return FtpError(FtpError::Kind::TooLarge, fmt::format("the listing is larger than {}", what));
    };
    auto take = [&](std::string line) {
      if (!line.empty() && (!*crlf) && line.back() == '\r') line.pop_back();
      if (line.empty()) return;
      if (lines.size() >= kListingLineLimit) throw too_large("2000000 lines");
      lines.push_back(std::move(line));
    };
    std::vector<std::uint8_t> chunk(65536);
    for (;;) {
      const std::size_t n = stream->read(chunk);
      if (n == 0) break;
      total += n;
      if (total > kListingByteLimit) throw too_large("128 MiB");
      pending.append(reinterpret_cast<const char*>(chunk.data()), n);
      std::size_t line_start = 0;
      std::size_t search = 0;
      for (;;) {
        const std::size_t lf = pending.find('\n', search);
        if (lf == std::string::npos) break;
        if (!crlf) crlf = lf > 0 && pending[lf - 1] == '\r';
        search = lf + 1;
        if (*crlf && (lf == line_start || pending[lf - 1] != '\r')) continue;  // a lone LF inside a name
        const std::size_t end = *crlf ? lf - 1 : lf;
        take(pending.substr(line_start, end - line_start));
        line_start = lf + 1;
      }
      pending.erase(0, line_start);
      if (pending.size() > 65536) throw too_large("64 KiB in one line");
    }
    stream->finish();
    if (!pending.empty()) {
      if (!crlf) crlf = false;
      take(std::move(pending));
    }
    return lines;
  }

  FtpSettings settings_;
  asio::io_context io_;
  tcp::socket socket_;
  tcp::endpoint peer_;
  TlsSessions sessions_;  // declared before the context, so it outlives every SSL object
  std::shared_ptr<asio::ssl::context> ctx_;
  std::unique_ptr<TlsStream> tls_;
  std::string buffer_;
  bool broken_ = false;
  bool pending_reply_ = false;
};

}  // namespace

std::string Reply::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (i + 1 == lines.size() || i == 0) {
      if (line.size() >= 4 && (line[3] == ' ' || line[3] == '-')) {
        line.remove_prefix(4);
      } else if (line.size() == 3) {
        line = {};
      }
    }
    if (!out.empty() && !line.empty()) out += ' ';
    out += line;
  }
  return out;
}

std::optional<std::uint16_t> pasv_port(std::string_view text) {
  // Six numbers separated by commas, wherever they stand in the reply.
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (!std::isdigit(static_cast<unsigned char>(text[start]))) continue;
    if (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) continue;
    unsigned values[6];
    std::size_t i = start;
    int count = 0;
    bool good = true;
    for (; count < 6; ++count) {
      if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
        good = false;
        break;
      }
      unsigned value = 0;
      int digits = 0;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
        if (++digits > 3) break;
      }
      if (digits > 3 || value > 255) {
        good = false;
        break;
      }
      values[count] = value;
      if (count < 5) {
        if (i >= text.size() || text[i] != ',') {
          good = false;
          break;
        }
        ++i;
      }
    }
    if (good && count == 6) {
      const unsigned port = values[4] * 256 + values[5];
      if (port == 0) return std::nullopt;
      return static_cast<std::uint16_t>(port);
    }
  }
  return std::nullopt;
}

namespace {

Data::~Data() {
  if (finished_) return;
  close_quietly();
  // The server's closing reply for this transfer is still to come; the next command reads it.
  owner_.mark_pending_reply();
}

void Data::throw_stopped() {
  finished_ = true;
  close_quietly();
  owner_.abandon();
  throw FtpError(FtpError::Kind::Stopped, "stopped");
}

void Data::close_quietly() {
  error_code ignored;
  lowest().close(ignored);
}

void Data::start_tls(asio::ssl::context& ctx, SSL_SESSION* session, const std::string& host, bool verify) {
  tls_ = std::make_unique<TlsStream>(std::move(socket_), ctx);
  SSL* ssl = tls_->native_handle();
  name_the_server(ssl, host, verify);
  if (session) SSL_set_session(ssl, session);
  bool timed_out = false;
  Outcome shaken = run_timed(
      owner_.io(), owner_.time_limit(),
      [&](Done done) { tls_->async_handshake(asio::ssl::stream_base::client, done); }, aborter(), timed_out);
  if (timed_out) throw FtpError(FtpError::Kind::Transport, "data connection TLS handshake " + limit_text(owner_.time_limit()));
  if (shaken.ec) throw FtpError(FtpError::Kind::Tls, "data connection TLS handshake failed: " + tls_failure_text(shaken.ec, ssl));
}

// One wait for the first bytes, then whatever has already arrived, so that a TLS stream (one
// record of at most 16 KiB per read) fills the caller's buffer as a plain one does.
std::size_t Data::read(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  do {
    filled += read_some(out.subspan(filled));
  } while (!at_end_ && filled < out.size() && has_arrived());
  return filled;
}

bool Data::has_arrived() {
  if (tls_ && SSL_pending(tls_->native_handle()) > 0) return true;
  error_code ec;
  const std::size_t waiting = lowest().available(ec);
  return !ec && waiting > 0;
}

std::size_t Data::read_some(std::span<std::uint8_t> out) {
  if (at_end_ || out.empty()) return 0;
  bool timed_out = false;
  bool stopped = false;
  Outcome got = run_timed(
      owner_.io(), owner_.time_limit(),
      [&](Done done) {
        if (tls_) {
          tls_->async_read_some(asio::buffer(out.data(), out.size()), done);
        } else {
          socket_.async_read_some(asio::buffer(out.data(), out.size()), done);
        }
      },
      aborter(), timed_out, &stop_, &stopped);
  if (stopped) throw_stopped();
  if (timed_out) throw FtpError(FtpError::Kind::Transport, "data connection " + limit_text(owner_.time_limit()));
  if (got.ec == asio::error::eof || (tls_ && got.ec == asio::ssl::error::stream_truncated)) {
    at_end_ = true;
    return got.n;
  }
  if (got.ec) throw FtpError(FtpError::Kind::Transport, "data connection: " + transport_text(got.ec));
  return got.n;
}

void Data::write(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  if (!tls_ || (batch_.empty() && data.size() >= kWriteBatch)) {
    write_now(data);
    return;
  }
  if (batch_.capacity() < kWriteBatch) batch_.reserve(kWriteBatch);
  batch_.insert(batch_.end(), data.begin(), data.end());
  if (batch_.size() < kWriteBatch) return;
  write_now(batch_);
  batch_.clear();
}

void Data::write_now(std::span<const std::uint8_t> data) {
  bool timed_out = false;
  bool stopped = false;
  Outcome written = run_timed(
      owner_.io(), owner_.time_limit(),
      [&](Done done) {
        if (tls_) {
          asio::async_write(*tls_, asio::buffer(data.data(), data.size()), done);
        } else {
          asio::async_write(socket_, asio::buffer(data.data(), data.size()), done);
        }
      },
      aborter(), timed_out, &stop_, &stopped);
  if (stopped) throw_stopped();
  if (timed_out) throw FtpError(FtpError::Kind::Transport, "data connection " + limit_text(owner_.time_limit()));
  if (written.ec) throw FtpError(FtpError::Kind::Transport, "data connection: " + transport_text(written.ec));
}

// What is gathered goes out before anything ends the stream.
void Data::send_batch() {
  if (batch_.empty()) return;
  write_now(batch_);  // a failure leaves the connection unfinished, as a failed write does
  batch_.clear();
}

void Data::flush() {
  if (finished_ || flushed_ || !tls_) return;
  send_batch();
  flushed_ = true;
  bool timed_out = false;
  Outcome shut = run_timed(
      owner_.io(), owner_.time_limit(), [&](Done done) { tls_->async_shutdown(done); }, aborter(), timed_out);
  if (timed_out) throw FtpError(FtpError::Kind::Transport, "data connection TLS close-notify " + limit_text(owner_.time_limit()));
  // The server answering the close-notify by closing is the normal end.
  if (shut.ec && shut.ec != asio::error::eof && shut.ec != asio::ssl::error::stream_truncated &&
      shut.ec != asio::error::connection_reset) {
    throw FtpError(FtpError::Kind::Transport, "data connection TLS close-notify failed: " + transport_text(shut.ec));
  }
}

void Data::finish() {
  if (finished_) return;
  send_batch();
  finished_ = true;
  if (tls_ && !flushed_) {
    // Close-notify first, so the server sees a complete TLS stream; then the socket closes.
    bool timed_out = false;
    run_timed(
        owner_.io(), owner_.time_limit(), [&](Done done) { tls_->async_shutdown(done); }, aborter(), timed_out);
  } else if (!tls_) {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
  }
  close_quietly();
  Reply closing;
  try {
    closing = owner_.read_reply_now();
  } catch (const FtpError& e) {
    owner_.fail(e);
    throw;
  }
  if (closing.code != 226 && closing.code != 250) throw Connection::unexpected(closing);
}

}  // namespace

std::string FtpClient::pwd() {
  Reply reply = command("PWD", "", {257});
  const std::string text = reply.lines.front().size() > 4 ? reply.lines.front().substr(4) : std::string();
  const auto open = text.find('"');
  if (open == std::string::npos) return text;
  std::string path;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        path += '"';
        ++i;
        continue;
      }
      return path;
    }
    path += text[i];
  }
  throw FtpError(FtpError::Kind::Reply, fmt::format("invalid syntax in PWD reply: {}", reply.text()));
}

void FtpClient::cwd(std::string_view path) { command("CWD", path, {2}); }
void FtpClient::type_binary() { command("TYPE", "I", {200}); }
void FtpClient::type_ascii() { command("TYPE", "A N", {200}); }
void FtpClient::mkd(std::string_view path) { command("MKD", path, {257, 250}); }
void FtpClient::rmd(std::string_view path) { command("RMD", path, {250}); }
void FtpClient::dele(std::string_view path) { command("DELE", path, {250}); }
void FtpClient::noop() { command("NOOP", "", {200}); }

void FtpClient::rename(std::string_view from, std::string_view to) {
  if (has_control_character(to)) throw FtpError(FtpError::Kind::Refused, kControlCharactersText);
  command("RNFR", from, {350});
  command("RNTO", to, {250});
}

std::uint64_t FtpClient::size(std::string_view path) {
  Reply reply = command("SIZE", path, {213});
  const std::string text = reply.text();
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::size_t start = i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == start) throw FtpError(FtpError::Kind::Reply, fmt::format("invalid syntax in SIZE reply: {}", text));
  return value;
}

std::unique_ptr<FtpClient> FtpClient::connect(const FtpSettings& settings, std::string& initial_dir) {
  const std::string address = fmt::format("{}:{}", settings.host, settings.port);
  auto connection = std::make_unique<Connection>(settings);
  try {
    connection->open();
  } catch (const FtpError& e) {
    throw ConnectFailure(fmt::format("Failed to connect to FTP server {}: {}", address, e.what()));
  }
  if (settings.secure) {
    try {
      connection->upgrade();
    } catch (const ConnectFailure&) {
      throw;
    } catch (const FtpError& e) {
      const std::string error = e.what();
      if (settings.allow_invalid_certs) {
        throw ConnectFailure(fmt::format(
            "Failed to establish TLS encryption (FTPS): {}. If this server does not support TLS/FTPS, try connecting "
            "with 'FTP (Plain)' protocol.",
            error));
      }
      if (e.kind() == FtpError::Kind::Certificate) {
        throw ConnectFailure(fmt::format(
            "TLS certificate verification failed for '{}': {}. If connecting to a self-signed FTPS server, you can "
            "enable \"Allow self-signed / untrusted TLS certificates\" in the connection profile.",
            settings.host, error));
      }
      throw ConnectFailure(fmt::format(
          "Failed to establish TLS encryption (FTPS) with '{}': {}. If this server uses a self-signed certificate, "
          "enable \"Allow self-signed / untrusted TLS certificates\" in the connection profile; if it does not "
          "support TLS/FTPS, try 'FTP (Plain)'.",
          settings.host, error));
    }
  }
  try {
    Reply user = connection->command("USER", settings.username, {230, 331});
    if (user.code == 331) connection->command("PASS", settings.password, {230, 202});
  } catch (const FtpError& e) {
    throw ConnectFailure(fmt::format("FTP authentication failed for user '{}': {}", settings.username, e.what()));
  }
  try {
    connection->type_binary();
  } catch (const FtpError& e) {
    throw ConnectFailure(fmt::format("FTP failed to set binary mode: {}", e.what()));
  }
  try {
    initial_dir = connection->pwd();
  } catch (const FtpError& e) {
    if (e.kind() == FtpError::Kind::Transport) {
      throw ConnectFailure(fmt::format("Failed to connect to FTP server {}: {}", address, e.what()));
    }
    initial_dir = "/";
  }
  return connection;
}


}  // namespace brinvale::ftp

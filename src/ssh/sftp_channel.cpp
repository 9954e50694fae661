#include "ssh/sftp_channel.h"

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <fmt/format.h>
#include <libssh/callbacks.h>

#include "ssh/connection.h"
#include "ssh/native_access.h"
#include "ssh/session_channel.h"

namespace brinvale::ssh {
namespace {

using Clock = std::chrono::steady_clock;
using sftp::client::Bytes;
using sftp::client::TransportHandler;

// Small packets (requests) queued one after another are written together, up to this
// size, so that they share SSH packets and socket writes.
constexpr std::size_t kSmallPacket = 4096;
constexpr std::size_t kMergeLimit = 32768;

// The channel's receive window: how much the server may send before we ask for more. libssh
// alone keeps 1,280,000 bytes and tops it up only when less than half is left, which holds a
// download to about 0.64 MB per round trip (7.5 MiB/s at 80 ms). A channel read asking for
// more than the window holds makes libssh grow the window to that size, so the channel asks
// for this much when it opens and again each time half of it has arrived.
constexpr std::uint32_t kReceiveWindow = 8u << 20;

// How often the context's timers are looked at when no handler was queued.
constexpr std::chrono::milliseconds kTimerLook{10};

class SftpChannel;

// Runs handlers on the channel's io_context and makes sure the context gets polled: by the
// connection's I/O thread while it runs, by a thread of the channel's own after it ended.
template <class Inner>
class ChannelExecutor {
 public:
  ChannelExecutor(Inner inner, SftpChannel* channel) : inner_(std::move(inner)), channel_(channel) {}

  template <class Property>
  auto query(const Property& p) const noexcept -> decltype(boost::asio::query(std::declval<const Inner&>(), p)) {
    return boost::asio::query(inner_, p);
  }
  template <class Property>
  auto require(const Property& p) const
      -> ChannelExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), p))>> {
    return {boost::asio::require(inner_, p), channel_};
  }
  template <class Property>
  auto prefer(const Property& p) const
      -> ChannelExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), p))>> {
    return {boost::asio::prefer(inner_, p), channel_};
  }

  template <class F>
  void execute(F&& f) const;

  friend bool operator==(const ChannelExecutor& a, const ChannelExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.channel_ == b.channel_;
  }
  friend bool operator!=(const ChannelExecutor& a, const ChannelExecutor& b) noexcept { return !(a == b); }

 private:
  template <class>
  friend class ChannelExecutor;
  Inner inner_;
  SftpChannel* channel_;
};

// One "sftp" subsystem channel. Opened and serviced by the connection's I/O thread (as a
// ChannelService); the SFTP engine's handlers run on its io_context, which the same thread
// polls on every pass, so the engine, the libssh channel and the transport never need a lock.
class SftpChannel final : public ChannelService {
 public:
  SftpChannel(std::weak_ptr<SshConnection> connection, std::chrono::milliseconds open_limit)
      : connection_(std::move(connection)), open_limit_(open_limit), work_(io_.get_executor()) {
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_data_function = &SftpChannel::on_data;
    callbacks_.channel_eof_function = &SftpChannel::on_eof;
    callbacks_.channel_close_function = &SftpChannel::on_close;
  }

  ~SftpChannel() override {
    work_.reset();
    io_.stop();
    if (fallback_.joinable()) {
      if (fallback_.get_id() == std::this_thread::get_id()) {
        fallback_.detach();
      } else {
        fallback_.join();
      }
    }
  }

  SftpChannel(const SftpChannel&) = delete;
  SftpChannel& operator=(const SftpChannel&) = delete;

  std::future<std::optional<std::string>> opened() { return opened_.get_future(); }

  boost::asio::any_io_executor executor() { return ChannelExecutor(io_.get_executor(), this); }
  bool on_io_thread() const { return io_thread_.load() == std::this_thread::get_id(); }

  // Makes the thread that polls the context look again (after a handler was queued).
  void wake() {
    if (orphaned_.load() || wake_pending_.exchange(true)) return;
    if (auto connection = connection_.lock()) connection->post(SessionCommand{SessionCommand::Run{[](SshConnection&) {}}});
  }

  // --- The transport's side (on the executor) ----------------------------------------------

  void start(TransportHandler* handler) {
    handler_ = handler;
    if (!early_.empty()) {
      Bytes early = std::exchange(early_, {});
      handler_->on_bytes(early);
    }
    // The channel may have ended before anyone listened (a server without the subsystem
    // closes it at once): the handler hears of it now instead of waiting for bytes.
    if (end_reason_ && handler_ != nullptr && !owner_closed_.load()) handler_->on_closed(*end_reason_);
  }

  void send(Bytes bytes) {
    if (ended_ || owner_closed_.load() || bytes.empty()) return;
    // A small packet joins a small one queued before it, unless that one is being written.
    if (bytes.size() < kSmallPacket && !write_queue_.empty()) {
      Bytes& last = write_queue_.back();
      const bool last_busy = write_queue_.size() == 1 && (writing_ || write_offset_ > 0);
      if (!last_busy && last.size() + bytes.size() <= kMergeLimit && last.size() < kMergeLimit) {
        last.insert(last.end(), bytes.begin(), bytes.end());
        return;
      }
    }
    write_queue_.push_back(std::move(bytes));
  }

  // The owner is done with the channel: no handler call after this; the channel is closed
  // and freed on the I/O thread's next pass.
  void close() {
    handler_ = nullptr;
    owner_closed_.store(true);
  }

  // The owner drops a channel it never started (no handler was given).
  void close_unstarted() {
    owner_closed_.store(true);
    wake();
  }

  // Ends the channel from another thread, as if it had failed (for a start that took too long).
  void abort(std::string reason) {
    boost::asio::post(executor(), [this, reason = std::move(reason)] { report_end(reason); });
  }

  // --- ChannelService (on the I/O thread) --------------------------------------------------

  bool pump(SshConnection& connection, Clock::time_point now) override {
    io_thread_.store(std::this_thread::get_id());
    ssh_session session = NativeAccess::session(connection);
    if (!open_) {
      if (owner_closed_.load()) {
        release_channel();
        return false;
      }
      return open_step(session, now);
    }
    // The context's handlers (the session's requests) run when one was queued; its timers
    // (the session's time limits) need a look now and then, not on every pass: each look
    // asks the reactor, a system call, and passes come every few KiB of a download.
    if (wake_pending_.exchange(false) || now - last_context_poll_ >= kTimerLook) {
      last_context_poll_ = now;
      io_.poll();
    }
    if (owner_closed_.load()) {
      release_channel();
      return false;
    }
    if (!ended_ && received_since_grown_ >= kReceiveWindow / 2) grow_window();
    if (!ended_) flush(session);
    if (!ended_ && !owner_closed_.load()) {
      if (remote_eof_ || ssh_channel_is_eof(channel_) != 0) {
        report_end("the server closed the SFTP channel (end of file)");
      } else if (remote_closed_ || ssh_channel_is_closed(channel_) != 0) {
        report_end("the server closed the SFTP channel");
      } else if (ssh_is_connected(session) == 0) {
        report_end("the SSH connection was lost");
      }
    }
    if (owner_closed_.load()) {
      release_channel();
      return false;
    }
    return true;
  }

  std::optional<Clock::time_point> wake_at() const override {
    if (!open_) return open_deadline_;
    return std::nullopt;
  }

  void abandon(SshConnection&) override {
    release_channel();
    orphan("the SSH connection was closed");
  }

  // The I/O thread ended before it took the channel, or abandoned it: fail the opening,
  // report the end, and run the context on a thread of its own so that the owner can still
  // close the session.
  void orphan(const std::string& reason) {
    if (orphaned_.exchange(true)) return;
    resolve_open(fmt::format("Failed to open SFTP channel: {}", reason));
    boost::asio::post(io_, [this, reason] { report_end(reason); });
    try {
      fallback_ = std::thread([this] {
        io_thread_.store(std::this_thread::get_id());
        io_.run();
      });
    } catch (const std::system_error&) {
      // Under the system's thread limit (and perhaps in a destructor): the owner hears of the
      // end now, on this thread; what it queues later is dropped with the context.
      io_thread_.store(std::this_thread::get_id());
      io_.poll();
      io_thread_.store(std::thread::id{});
    }
  }

 private:
  bool open_step(ssh_session session, Clock::time_point now) {
    const ChannelOpenPass pass = open_session_channel_pass(session, channel_, open_deadline_, now, open_limit_);
    if (pass.failure) return fail_open("Failed to open SFTP channel: " + *pass.failure);
    if (!pass.open) return true;
    ssh_set_channel_callbacks(channel_, &callbacks_);
    // Non-blocking: the request goes out now; its reply is not awaited.
    if (ssh_channel_request_subsystem(channel_, "sftp") == SSH_ERROR) {
      return fail_open(fmt::format("Failed to request SFTP subsystem from remote server: {}", session_error_text(session)));
    }
    open_ = true;
    grow_window();
    resolve_open(std::nullopt);
    return true;
  }

  // Grows the receive window back to kReceiveWindow (what arrives meanwhile counts against
  // the new window). The read itself takes nothing: every byte goes to on_data as its packet
  // is handled; should libssh ever keep some back, it is handed on here.
  void grow_window() {
    received_since_grown_ = 0;
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveWindow);
    const int n = ssh_channel_read_timeout(channel_, scratch_.get(), kReceiveWindow, 0, 0);
    if (n > 0) deliver({scratch_.get(), static_cast<std::size_t>(n)});
  }

  void deliver(std::span<const std::uint8_t> bytes) {
    if (ended_ || owner_closed_.load()) return;
    if (handler_ == nullptr) {
      early_.insert(early_.end(), bytes.begin(), bytes.end());
    } else {
      handler_->on_bytes(bytes);
    }
  }

  bool fail_open(const std::string& text) {
    release_channel();
    resolve_open(text);
    return false;
  }

  void resolve_open(std::optional<std::string> error) {
    if (open_resolved_) return;
    open_resolved_ = true;
    opened_.set_value(std::move(error));
  }

  // Writes what is queued as far as the channel's window allows.
  void flush(ssh_session session) {
    while (!write_queue_.empty() && !owner_closed_.load()) {
      Bytes& front = write_queue_.front();
      const std::size_t left = front.size() - write_offset_;
      writing_ = true;
      // Writing may read the server's messages (and so hand bytes to the engine, which may
      // queue more: behind this one).
      const int n = ssh_channel_write(channel_, front.data() + write_offset_, static_cast<std::uint32_t>(left));
      writing_ = false;
      if (n == SSH_ERROR) {
        report_end(fmt::format("writing to the SFTP channel failed: {}", session_error_text(session)));
        return;
      }
      if (n == 0) return;  // the window is full: the server's window adjustment wakes the thread
      write_offset_ += static_cast<std::size_t>(n);
      if (write_offset_ == front.size()) {
        write_queue_.pop_front();
        write_offset_ = 0;
      }
    }
  }

  void report_end(const std::string& reason) {
    if (ended_) return;
    ended_ = true;
    end_reason_ = reason;
    write_queue_.clear();
    write_offset_ = 0;
    if (handler_ != nullptr && !owner_closed_.load()) handler_->on_closed(reason);
  }

  void release_channel() { free_session_channel(channel_, &callbacks_); }

  static int on_data(ssh_session, ssh_channel, void* data, std::uint32_t length, int is_stderr, void* userdata) {
    auto* self = static_cast<SftpChannel*>(userdata);
    self->received_since_grown_ += length;
    if (is_stderr == 0) self->deliver({static_cast<const std::uint8_t*>(data), length});
    return static_cast<int>(length);
  }
  static void on_eof(ssh_session, ssh_channel, void* userdata) { static_cast<SftpChannel*>(userdata)->remote_eof_ = true; }
  static void on_close(ssh_session, ssh_channel, void* userdata) {
    static_cast<SftpChannel*>(userdata)->remote_closed_ = true;
  }

  std::weak_ptr<SshConnection> connection_;
  std::chrono::milliseconds open_limit_;
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::atomic<std::thread::id> io_thread_{};
  std::atomic<bool> wake_pending_{false};
  std::atomic<bool> orphaned_{false};
  std::atomic<bool> owner_closed_{false};
  std::thread fallback_;

  // I/O thread (or executor) only.
  ssh_channel_callbacks_struct callbacks_{};
  ssh_channel channel_ = nullptr;
  bool open_ = false;
  bool open_resolved_ = false;
  std::optional<Clock::time_point> open_deadline_;
  std::promise<std::optional<std::string>> opened_;
  TransportHandler* handler_ = nullptr;
  Bytes early_;
  std::unique_ptr<std::uint8_t[]> scratch_;
  std::uint64_t received_since_grown_ = 0;
  Clock::time_point last_context_poll_{};
  std::deque<Bytes> write_queue_;
  std::size_t write_offset_ = 0;
  bool writing_ = false;
  bool remote_eof_ = false;
  bool remote_closed_ = false;
  bool ended_ = false;
  std::optional<std::string> end_reason_;  // kept for a handler that starts after the end
};

template <class Inner>
template <class F>
void ChannelExecutor<Inner>::execute(F&& f) const {
  inner_.execute(std::forward<F>(f));
  channel_->wake();
}

// The transport the SFTP session owns.
class SshSftpTransport final : public sftp::client::SftpTransport {
 public:
  explicit SshSftpTransport(std::shared_ptr<SftpChannel> channel) : channel_(std::move(channel)) {}
  ~SshSftpTransport() override {
    // Never started by a session: the I/O thread frees the channel on its next pass.
    if (!closed_) channel_->close_unstarted();
  }

  const std::shared_ptr<SftpChannel>& channel() const { return channel_; }
  boost::asio::any_io_executor executor() override { return channel_->executor(); }
  bool on_io_thread() const override { return channel_->on_io_thread(); }
  void start(TransportHandler* handler) override { channel_->start(handler); }
  void send(Bytes bytes) override { channel_->send(std::move(bytes)); }
  void close() override {
    closed_ = true;
    channel_->close();
  }

 private:
  std::shared_ptr<SftpChannel> channel_;
  std::atomic<bool> closed_{false};
};

// Hands the channel to the I/O thread; when the thread ends before it takes it, the last copy
// of the command orphans the channel.
struct Handover {
  std::shared_ptr<SftpChannel> channel;
  bool taken = false;
  ~Handover() {
    if (!taken) channel->orphan("the connection was closed");
  }
};

}  // namespace

std::unique_ptr<sftp::client::SftpTransport> open_sftp_transport(const std::shared_ptr<SshConnection>& connection,
                                                                 std::chrono::milliseconds open_limit) {
  if (!connection) throw SftpChannelError("Failed to open SFTP channel: the session has no connection");
  auto channel = std::make_shared<SftpChannel>(connection, open_limit);
  auto opened = channel->opened();
  {
    auto handover = std::make_shared<Handover>();
    handover->channel = channel;
    connection->post(SessionCommand{SessionCommand::Run{[handover](SshConnection& c) {
      handover->taken = true;
      c.add_service(handover->channel);
    }}});
  }
  if (auto error = opened.get()) throw SftpChannelError(*error);
  return std::make_unique<SshSftpTransport>(std::move(channel));
}

std::function<void(const std::string&)> sftp_transport_abort(sftp::client::SftpTransport& transport) {
  auto* ours = dynamic_cast<SshSftpTransport*>(&transport);
  if (ours == nullptr) return [](const std::string&) {};
  return [channel = ours->channel()](const std::string& reason) { channel->abort(reason); };
}

}  // namespace brinvale::ssh

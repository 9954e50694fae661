#include "ssh/exec.h"

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include <fmt/format.h>
#include <libssh/callbacks.h>

#include "ssh/connection.h"
#include "base/debug_text.h"
#include "base/utf8.h"
#include "ssh/native_access.h"
#include "ssh/session_channel.h"

namespace brinvale::ssh {
namespace {

using Clock = std::chrono::steady_clock;

// One command on its own exec channel, driven by the connection's I/O thread.
class ExecChannel final : public ChannelService {
 public:
  ExecChannel(std::string command, std::chrono::milliseconds limit, ExecStreams streams, std::string input,
              ExecWatch watch)
      : command_(std::move(command)), limit_(limit), streams_(streams), input_(std::move(input)), watch_(std::move(watch)) {
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_data_function = &ExecChannel::on_data;
    callbacks_.channel_close_function = &ExecChannel::on_close;
    callbacks_.channel_exit_status_function = &ExecChannel::on_exit_status;
  }

  std::future<ExecResult> result() { return promise_.get_future(); }

  bool pump(SshConnection& connection, Clock::time_point now) override {
    ssh_session session = NativeAccess::session(connection);
    if (!sent_) return start(session, now);
    if (remote_closed_ || ssh_channel_is_closed(channel_) != 0) {
      finish(remote_status_ ? ExecOutcome{ExecOutcome::Exited{*remote_status_}} : ExecOutcome{ExecOutcome::NoStatus{}});
      return false;
    }
    if (now >= deadline_) {
      (void)ssh_channel_close(channel_);
      finish(remote_status_ ? ExecOutcome{ExecOutcome::Exited{*remote_status_}} : ExecOutcome{ExecOutcome::TimedOut{}});
      return false;
    }
    if ((watch_.output_cap != 0 && output_.size() > watch_.output_cap) || (watch_.stop && watch_.stop())) {
      (void)ssh_channel_close(channel_);
      finish(ExecOutcome{ExecOutcome::Stopped{}});
      return false;
    }
    next_look_ = now + kExecStopLook;
    write_input();
    return true;
  }

  std::optional<Clock::time_point> wake_at() const override {
    if (!sent_) return open_deadline_;
    if (watch_.stop) return std::min(deadline_, next_look_);
    return deadline_;
  }

  void abandon(SshConnection&) override {
    if (!sent_) {
      fail_now("Failed to open exec channel: the connection was closed");
      return;
    }
    // The connection ends: the channel ends with it.
    finish(remote_status_ ? ExecOutcome{ExecOutcome::Exited{*remote_status_}} : ExecOutcome{ExecOutcome::NoStatus{}});
  }

 private:
  // Opens the channel (over as many passes as the server takes) and sends the command.
  bool start(ssh_session session, Clock::time_point now) {
    // The caller's limit bounds the opening too.
    const ChannelOpenPass pass = open_session_channel_pass(session, channel_, open_deadline_, now, limit_);
    if (pass.failure) return fail_now("Failed to open exec channel: " + *pass.failure);
    if (!pass.open) return true;
    ssh_set_channel_callbacks(channel_, &callbacks_);
    // Non-blocking: the request goes out now and its reply is not awaited (a refusal shows
    // as a channel that ends without output or status).
    if (ssh_channel_request_exec(channel_, command_.c_str()) == SSH_ERROR) {
      return fail_now(fmt::format("Failed to send command: {}", session_error_text(session)));
    }
    sent_ = true;
    deadline_ = now + limit_;
    next_look_ = now + kExecStopLook;
    write_input();
    return true;
  }

  // Writes as much of the standard input as the channel's window takes (the server's window
  // adjustment brings the next pass), then ends it.
  void write_input() {
    if (input_done_) return;
    if (input_.empty()) {
      if (watch_.end_input) (void)ssh_channel_send_eof(channel_);
      input_done_ = watch_.end_input;
      return;
    }
    while (input_written_ < input_.size()) {
      const std::size_t left = input_.size() - input_written_;
      const int n = ssh_channel_write(channel_, input_.data() + input_written_, static_cast<std::uint32_t>(left));
      if (n == SSH_ERROR) {
        // The channel is going: its end (and the command's status) comes with a later pass.
        input_done_ = true;
        return;
      }
      if (n <= 0) return;
      input_written_ += static_cast<std::size_t>(n);
    }
    (void)ssh_channel_send_eof(channel_);
    input_done_ = true;
  }

  bool fail_now(const std::string& text) {
    release_channel();
    promise_.set_exception(std::make_exception_ptr(ExecError(text)));
    return false;
  }

  void finish(ExecOutcome outcome) {
    release_channel();
    promise_.set_value(ExecResult{std::move(outcome), to_utf8_lossy(output_)});
  }

  void release_channel() { free_session_channel(channel_, &callbacks_); }

  static int on_data(ssh_session, ssh_channel, void* data, std::uint32_t length, int is_stderr, void* userdata) {
    // Standard output and every type of extended data share one buffer, in arrival order,
    // unless only standard output is asked for.
    auto* self = static_cast<ExecChannel*>(userdata);
    // Past the cap, nothing more is taken: the next pass closes the channel, however much
    // the connection read meanwhile.
    if (self->watch_.output_cap != 0 && self->output_.size() > self->watch_.output_cap) return 0;
    if (is_stderr == 0 || self->streams_ == ExecStreams::Merged) {
      self->output_.append(static_cast<const char*>(data), length);
    }
    return static_cast<int>(length);
  }
  static void on_close(ssh_session, ssh_channel, void* userdata) { static_cast<ExecChannel*>(userdata)->remote_closed_ = true; }
  static void on_exit_status(ssh_session, ssh_channel, int status, void* userdata) {
    static_cast<ExecChannel*>(userdata)->remote_status_ = static_cast<std::uint32_t>(status);
  }

  std::string command_;
  std::chrono::milliseconds limit_;
  ExecStreams streams_;
  std::string input_;
  ExecWatch watch_;
  Clock::time_point next_look_{};
  std::size_t input_written_ = 0;
  bool input_done_ = false;
  ssh_channel_callbacks_struct callbacks_{};
  ssh_channel channel_ = nullptr;
  bool sent_ = false;
  bool remote_closed_ = false;
  std::optional<std::uint32_t> remote_status_;
  std::optional<Clock::time_point> open_deadline_;
  Clock::time_point deadline_{};
  std::string output_;
  std::promise<ExecResult> promise_;
};

}  // namespace

bool ExecOutcome::succeeded() const {
  const auto* exited = std::get_if<Exited>(&value);
  return exited != nullptr && exited->status == 0;
}

std::string debug_text(const ExecOutcome& outcome) {
  if (const auto* exited = std::get_if<ExecOutcome::Exited>(&outcome.value)) return fmt::format("Exited({})", exited->status);
  if (std::holds_alternative<ExecOutcome::NoStatus>(outcome.value)) return "NoStatus";
  if (std::holds_alternative<ExecOutcome::Stopped>(outcome.value)) return "Stopped";
  return "TimedOut";
}

std::string debug_text(const ExecResult& result) {
  return fmt::format("ExecResult {{ outcome: {}, output: {} }}", debug_text(result.outcome), debug_quoted(result.output));
}

std::ostream& operator<<(std::ostream& out, const ExecOutcome& outcome) { return out << debug_text(outcome); }
std::ostream& operator<<(std::ostream& out, const ExecResult& result) { return out << debug_text(result); }

void check_command_line(const std::string& command) {
  if (command.size() > kMaxCommandLine) {
    throw ExecError(
        fmt::format("Command line too long for the server ({} bytes; at most {})", command.size(), kMaxCommandLine));
  }
}

ExecResult run_command(SshConnection& connection, const std::string& command, std::chrono::milliseconds limit,
                       ExecStreams streams, std::string input, ExecWatch watch) {
  check_command_line(command);
  auto channel = std::make_shared<ExecChannel>(command, limit, streams, std::move(input), std::move(watch));
  auto result = channel->result();
  if (!connection.post(SessionCommand{SessionCommand::Run{[channel](SshConnection& c) { c.add_service(channel); }}})) {
    throw ExecError("Failed to open exec channel: channel closed");
  }
  try {
    return result.get();
  } catch (const std::future_error&) {
    // The I/O thread ended before it took the work.
    throw ExecError("Failed to open exec channel: channel closed");
  }
}

}  // namespace brinvale::ssh

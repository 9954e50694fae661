#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <variant>

#include "base/user_error.h"

namespace brinvale::ssh {

class SshConnection;

// How a remote command ended.
struct ExecOutcome {
  // The server reported the command's exit status.
  struct Exited {
    std::uint32_t status = 0;
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  // The channel ended without an exit status (killed by a signal, refused by the server).
  struct NoStatus {
    friend bool operator==(const NoStatus&, const NoStatus&) = default;
  };
  // The time limit passed before the channel ended and no exit status had arrived.
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  // The caller's stop test or output cap ended the command first (the channel was closed).
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };

  std::variant<Exited, NoStatus, TimedOut, Stopped> value;

  friend bool operator==(const ExecOutcome&, const ExecOutcome&) = default;
  // Exited with status 0.
  bool succeeded() const;
};

// The answer of run_command: how the command ended and everything it wrote to standard
// output and standard error, in arrival order, as UTF-8 (invalid sequences as U+FFFD).
struct ExecResult {
  ExecOutcome outcome;
  std::string output;
};

// Debugging texts: "Exited(3)", "NoStatus", "TimedOut", "Stopped"; and
// ExecResult { outcome: Exited(0), output: "..." }.
std::string debug_text(const ExecOutcome& outcome);
std::string debug_text(const ExecResult& result);
std::ostream& operator<<(std::ostream& out, const ExecOutcome& outcome);
std::ostream& operator<<(std::ostream& out, const ExecResult& result);

// A command that could not be started: "Failed to open exec channel: {}", "Failed to send
// command: {}" or "Command line too long for the server ({} bytes; at most {})".
class ExecError : public UserError {
 public:
  using UserError::UserError;
};

// Which of the command's streams the output collects.
enum class ExecStreams {
  Merged,      // standard output and every kind of extended data (standard error), in arrival order
  StdoutOnly,  // standard output alone: what a login script prints on standard error stays out
};

// The longest command line run_command sends. The line travels in one SSH packet, and a
// packet past the server's limit (256 KiB for OpenSSH) makes it drop the whole connection;
// the server's shell then gets the line as one argument, which Linux takes up to 128 KiB
// with its terminating NUL.
inline constexpr std::size_t kMaxCommandLine = 128 * 1024 - 1;

// Refuses a line longer than kMaxCommandLine: ExecError "Command line too long for the
// server ({} bytes; at most {})". run_command checks every line so; a caller with several
// lines to run may check them all before it runs the first.
void check_command_line(const std::string& command);

// What a caller can ask of a command besides its time limit.
struct ExecWatch {
  // Looked at every kExecStopLook while the command runs (on the connection's I/O thread, so
  // it must be quick); true closes the channel and ends the command as Stopped.
  std::function<bool()> stop;
  // Not 0: once the collected output holds more bytes than this, the channel is closed and
  // the command ends as Stopped, with the output collected so far.
  std::size_t output_cap = 0;
  // Ends the command's standard input at once even when there is no input to write, so a
  // program that reads it sees its end instead of waiting.
  bool end_input = false;
};

inline constexpr std::chrono::milliseconds kExecStopLook{50};

// Runs one shell command line on a fresh exec channel of the connection and collects its
// output until the channel closes or `limit` has passed since the command was sent (the
// channel is then closed). The caller quotes every outside value in the line; it is sent
// unchanged. A line longer than kMaxCommandLine is refused before anything is sent. A
// non-empty `input` is written to the command's standard input, which then ends (it is not
// bound by the line's limit). Blocks the calling thread, which must not be the connection's
// I/O thread; any number of calls may run at once on one connection. Throws ExecError.
ExecResult run_command(SshConnection& connection, const std::string& command, std::chrono::milliseconds limit,
                       ExecStreams streams = ExecStreams::Merged, std::string input = {}, ExecWatch watch = {});

}  // namespace brinvale::ssh

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/user_error.h"

// One-off shell command lines on the server of a session that has a shell (SSH sessions);
// the server-side tools (archives, git, sizes, checksums, copies, fast deletions) run their
// lines here. Other sessions have none: RemoteFs::shell() answers null and the tool answers
// its own text for that case.
namespace brinvale::fs {

// Which of the command's streams the output collects.
enum class ShellStreams {
  Merged,      // standard output and standard error, in arrival order
  StdoutOnly,  // standard output alone: what a login script prints on standard error stays out
};

// How a command line ended and everything it wrote, as UTF-8 (invalid sequences as U+FFFD).
struct ShellResult {
  enum class End {
    Exited,    // the server reported the exit status
    NoStatus,  // the command ended without an exit status (a signal, a refusal)
    TimedOut,  // the time limit passed first
    Stopped,   // the caller's stop test or output cap ended it first
  };
  End end = End::NoStatus;
  std::uint32_t status = 0;  // when Exited
  std::string output;
  std::string outcome_text;  // the log form of the ending: "Exited(3)", "NoStatus", "TimedOut"
  std::string result_text;   // the log form of the whole result, output included

  bool succeeded() const { return end == End::Exited && status == 0; }
  bool timed_out() const { return end == End::TimedOut; }
};

// A command line that could not be started; what() is the text for the user.
class ShellError : public UserError {
 public:
  using UserError::UserError;
};

// What a caller can ask of a command besides its time limit (see run_watched).
struct ShellWatch {
  // Looked at every 50 ms or so while the command runs, on a thread of the session's
  // connection: it must answer at once. True ends the command (End::Stopped).
  std::function<bool()> stop;
  // Not 0: more output than this many bytes ends the command (End::Stopped), keeping what came.
  std::size_t output_cap = 0;
  // The command's standard input ends at once, so a program that reads it never waits.
  bool end_input = false;
};

class ServerShell {
 public:
  virtual ~ServerShell() = default;
  // Runs the line (every outside value in it already quoted; it is sent unchanged) and
  // collects its output until it ends or `limit` passed. A non-empty `input` is written to
  // the command's standard input, which then ends. Blocks; any number may run at once.
  // Throws ShellError, also for a line longer than max_line() (before anything is sent).
  virtual ShellResult run(const std::string& line, std::chrono::milliseconds limit,
                          ShellStreams streams = ShellStreams::Merged, std::string input = {}) = 0;
  // run() with a stop test, an output cap and the end of the input as `watch` asks.
  virtual ShellResult run_watched(const std::string& line, std::chrono::milliseconds limit, ShellStreams streams,
                                  const ShellWatch& watch) = 0;
  // The longest line the server takes.
  virtual std::size_t max_line() const = 0;
  // Throws the ShellError run() would throw for a line that is too long; for callers with
  // several lines, before the first of them runs.
  virtual void check_line(const std::string& line) const = 0;
};

}  // namespace brinvale::fs

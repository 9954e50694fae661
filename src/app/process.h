#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// Local external programs (git, tar, the WSL queries, the default-application launcher)
// start here: directly from an argument vector, never through a shell. Every child starts
// with SIGPIPE at its default action and no blocked signals, although the application
// itself ignores SIGPIPE, and with standard input on /dev/null.
namespace brinvale::app {

struct ProcessRequest {
  // argv[0] is the program: a name looked up in PATH, or a path containing a slash.
  std::vector<std::string> argv;
  // The child's working folder; the application's own when empty.
  std::filesystem::path working_dir;
  // Variables set for the child on top of the application's environment (a name given
  // here replaces the inherited value).
  std::vector<std::pair<std::string, std::string>> env;
  // When set, the child (and every process of its process group) is killed with SIGKILL
  // once this much time has passed, and the outcome is TimedOut.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ProcessResult {
  enum class Status { Exited, Signalled, TimedOut };
  Status status = Status::Exited;
  int code = 0;  // the exit status for Exited, the signal number for Signalled
  std::string out;
  std::string err;

  bool succeeded() const { return status == Status::Exited && code == 0; }
};

// A program that could not be started: code() holds the errno value (ENOENT for a program
// that does not exist), what() the system's text of it.
class ProcessStartError : public std::system_error {
 public:
  ProcessStartError(int error, const std::string& program);
};

// Runs the program to its end, capturing standard output and standard error separately.
// Throws ProcessStartError when it cannot be started, std::invalid_argument for an empty
// argv or a value holding a NUL byte.
ProcessResult run_process(const ProcessRequest& request);

// Starts the program with both its standard output and error on the application's
// standard error (standard output may carry a protocol) and does not wait
// for it; a background thread reaps it when it ends, so no zombie stays. Returns its pid.
// Throws like run_process.
pid_t start_detached(const ProcessRequest& request);

// Starts the program like start_detached and watches it for at most `wait`. When it ends
// within that time the answer is how it ended, with its standard output and error together
// in `out` (as written, the first 64 KiB; `err` stays empty); otherwise none, and it goes on
// by itself and is reaped when it ends. Its output reaches the application's standard error
// either way, also what the programs it started write later, for as long as the application
// runs; after that it goes nowhere and they go on (a process of ours keeps the pipe open,
// see pipe_keeper.h). Throws like run_process.
std::optional<ProcessResult> start_watched(const ProcessRequest& request, std::chrono::milliseconds wait);

}  // namespace brinvale::app

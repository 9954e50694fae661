#include "app/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/logging/log.h"
#include "app/pipe_keeper.h"
#include "app/spawn_setup.h"

extern char** environ;

namespace brinvale::app {
namespace {

void check_text(const std::string& value) {
  if (value.find('\0') != std::string::npos) {
    throw std::invalid_argument("a process argument or variable holds a NUL byte");
  }
}

// A file descriptor closed when it goes away.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read_end;
  Fd write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  Pipe p;
  p.read_end = Fd(fds[0]);
  p.write_end = Fd(fds[1]);
  return p;
}

// The child's environment: the application's, with the request's variables put in place.
std::vector<std::string> child_environment(const ProcessRequest& request) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : request.env) {
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [name, value] : request.env) {
    check_text(name);
    check_text(value);
    if (name.empty() || name.find('=') != std::string::npos) {
      throw std::invalid_argument("invalid environment variable name '" + name + "'");
    }
    out.push_back(name + "=" + value);
  }
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Starts the child. `out` and `err` are the write ends for its standard output and error,
// or -1 to leave them inherited.
pid_t spawn(const ProcessRequest& request, int out, int err, bool own_group) {
  if (request.argv.empty() || request.argv[0].empty()) throw std::invalid_argument("no program to start");
  for (const auto& a : request.argv) check_text(a);
  check_text(request.working_dir.native());

  SpawnSetup setup(own_group);

  ::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // A detached child writes its output to the application's standard error: standard
  // output may carry a protocol (the headless bridge's JSON lines).
  ::posix_spawn_file_actions_adddup2(&setup.actions_, out >= 0 ? out : STDERR_FILENO, STDOUT_FILENO);
  if (err >= 0) ::posix_spawn_file_actions_adddup2(&setup.actions_, err, STDERR_FILENO);
  if (!request.working_dir.empty()) {
    ::posix_spawn_file_actions_addchdir_np(&setup.actions_, request.working_dir.c_str());
  }

  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = child_environment(request);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &setup.actions_, &setup.attr_, argv.data(), envp.data());
  if (rc != 0) throw ProcessStartError(rc, request.argv[0]);
  return pid;
}

// How a child ended, from its wait status.
ProcessResult ended_with(int status) {
  ProcessResult result;
  if (WIFSIGNALED(status)) {
    result.status = ProcessResult::Status::Signalled;
    result.code = WTERMSIG(status);
  } else {
    result.status = ProcessResult::Status::Exited;
    result.code = WEXITSTATUS(status);
  }
  return result;
}

void wait_for(pid_t pid, ProcessResult& result, bool timed_out) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.status = ProcessResult::Status::Signalled;
      result.code = 0;
      return;
    }
  }
  const ProcessResult how = ended_with(status);
  result.status = timed_out ? ProcessResult::Status::TimedOut : how.status;
  result.code = how.code;
}

// Reads what is there; false at the end of the stream.
bool read_some(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return false;
  }
}

}  // namespace

ProcessStartError::ProcessStartError(int error, const std::string& program)
    : std::system_error(error, std::generic_category(), "cannot start '" + program + "'") {}

ProcessResult run_process(const ProcessRequest& request) {
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  const pid_t pid = spawn(request, out.write_end.get(), err.write_end.get(), true);
  out.write_end.reset();
  err.write_end.reset();

  ProcessResult result;
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (request.time_limit) deadline = Clock::now() + *request.time_limit;

  pollfd fds[2] = {{out.read_end.get(), POLLIN, 0}, {err.read_end.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool timed_out = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 60000));
    }
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!read_some(fds[i].fd, *sinks[i])) fds[i].fd = -1;
      }
    }
  }
  // The child may close its streams and still run: wait for it within the time limit.
  if (!timed_out && deadline) {
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        const ProcessResult how = ended_with(status);
        result.status = how.status;
        result.code = how.code;
        return result;
      }
      if (done < 0 && errno != EINTR) break;
      if (Clock::now() >= *deadline) {
        timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (timed_out) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    wait_for(pid, result, true);
    // Whatever the killed processes wrote before they died; descendants that left the group
    // may hold the pipes open, so only what is already there is taken.
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0) continue;
      ::fcntl(fds[i].fd, F_SETFL, ::fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
      for (;;) {
        const std::size_t before = sinks[i]->size();
        if (!read_some(fds[i].fd, *sinks[i]) || sinks[i]->size() == before) break;
      }
    }
    return result;
  }
  wait_for(pid, result, false);
  return result;
}

namespace {

constexpr std::size_t kWatchedOutputKept = 64 * 1024;

void pass_on(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads what the pipe holds now; false once it is at its end.
bool drain(int fd, std::string& kept) {
  for (;;) {
    std::string piece;
    const bool open = read_some(fd, piece);
    pass_on(piece);
    kept.append(piece, 0, std::min(piece.size(), kWatchedOutputKept - std::min(kept.size(), kWatchedOutputKept)));
    if (!open) return false;
    if (piece.empty()) return true;
  }
}

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    // The program runs all the same; only its end is not collected until we exit.
    app::logging::warn("app::process", "No thread to wait for process {}: {}", pid, e.what());
  }
}

}  // namespace

std::optional<ProcessResult> start_watched(const ProcessRequest& request, std::chrono::milliseconds wait) {
  Pipe output = make_pipe();
  const pid_t pid = spawn(request, output.write_end.get(), output.write_end.get(), false);
  output.write_end.reset();
  const int fd = output.read_end.get();
  // The program, and what it starts, may outlive the application: its output must not close
  // under it then. The keeper is ended once we read the pipe's end: no writer is left.
  const pid_t keeper = start_pipe_keeper(fd);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + wait;
  std::string kept;
  bool open = true;
  std::optional<ProcessResult> ended;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = ended_with(status);
      break;
    }
    if (done < 0 && errno != EINTR) break;  // not ours to wait for: nothing more to learn
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const int slice = static_cast<int>(std::min<long long>(left, 20));
    if (open) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, slice) > 0) open = drain(fd, kept);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
  // What it wrote before it ended is in the pipe by now.
  if (open) open = drain(fd, kept);
  if (!ended) reap_in_background(pid);
  if (open) {
    // Programs it started may hold the pipe and write to it for as long as they run.
    std::thread([out = std::move(output.read_end), keeper] {
      ::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) & ~O_NONBLOCK);
      while (true) {
        std::string piece;
        if (!read_some(out.get(), piece)) break;
        pass_on(piece);
      }
      stop_pipe_keeper(keeper);
    }).detach();
  } else {
    stop_pipe_keeper(keeper);
  }
  if (ended) ended->out = std::move(kept);
  return ended;
}

pid_t start_detached(const ProcessRequest& request) {
  const pid_t pid = spawn(request, -1, -1, false);
  reap_in_background(pid);
  return pid;
}

}  // namespace brinvale::app

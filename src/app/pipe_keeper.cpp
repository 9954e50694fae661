#include "app/pipe_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "app/logging/log.h"

namespace brinvale::app {
namespace {

// The read end of a pipe whose write end the application holds until it ends (neither end
// survives an exec, and every keeper closes its copies at once): it hangs up when the
// application is gone, however it ended.
int application_end() {
  static const int read_end = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    return fds[0];  // fds[1] stays open for the life of the application
  }();
  return read_end;
}

// The keeper's part after the fork: only async-signal-safe calls from here on.

void close_between(int first, int last, int open_max) {
  if (first > last) return;
  if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  for (int fd = first; fd <= last && fd < open_max; ++fd) ::close(fd);
}

[[noreturn]] void keep(int pipe, int end, int open_max) {
  // Nothing of the application stays open in here: not its output, not other programs' pipes.
  const int low = pipe < end ? pipe : end;
  const int high = pipe < end ? end : pipe;
  close_between(0, low - 1, open_max);
  close_between(low + 1, high - 1, open_max);
  close_between(high + 1, INT_MAX, open_max);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  pollfd watched[2] = {{pipe, 0, 0}, {end, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ::_exit(1);
    }
    if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) ::_exit(0);  // no writer left
    if (watched[1].revents != 0) break;                                        // the application is gone
  }
  // The pipe's description may still be non-blocking, as the application had it.
  pollfd readable{pipe, POLLIN, 0};
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n == 0) ::_exit(0);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) ::_exit(1);
    ::poll(&readable, 1, -1);
  }
}

}  // namespace

pid_t start_pipe_keeper(int read_end) {
  const int end = application_end();
  if (end < 0) {
    app::logging::warn("app::process", "No pipe to watch the application's end: a started program's output closes with it");
    return -1;
  }
  rlimit files{};
  int open_max = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur < INT_MAX) {
    open_max = static_cast<int>(files.rlim_cur);
  }
  const pid_t pid = ::fork();
  if (pid == 0) keep(read_end, end, open_max);
  if (pid < 0) {
    app::logging::warn("app::process", "No process to keep a started program's output open: {}",
                       std::strerror(errno));
  }
  return pid;
}

}  // namespace brinvale::app

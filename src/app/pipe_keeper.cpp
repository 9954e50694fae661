#include "app/pipe_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "app/spawn_setup.h"

extern char** environ;

namespace brinvale::app {
namespace {

// The read end of a pipe whose write end only the application holds (both close on exec):
// it reads its end of file when the application is gone, however it ended.
int application_end() {
  static const int read_end = [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    return fds[0];  // fds[1] stays open for the life of the application
  }();
  return read_end;
}

// Standard input is the program's output, descriptor 3 the application's end: the first cat
// waits for the application to be gone, the second then discards the output to its end.
// Neither writes anywhere but /dev/null, so neither meets SIGPIPE.
constexpr const char* kKeeperScript = "cat <&3 >/dev/null 2>&1; exec cat >/dev/null 2>&1";

}  // namespace

pid_t start_pipe_keeper(int read_end) {
  const int end = application_end();
  if (end < 0) {
    app::logging::warn("app::process", "No pipe to watch the application's end: a started program's output closes with it");
    return -1;
  }
  // A description of the pipe of its own: the application reads its own without blocking, and
  // that flag lives in the description, so a shared one would make the keeper's cat fail at
  // once on an empty pipe. Opening it without blocking never waits for a writer; the flag is
  // then cleared on this description alone.
  const int own = ::open(fmt::format("/proc/self/fd/{}", read_end).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0 || ::fcntl(own, F_SETFL, ::fcntl(own, F_GETFL) & ~O_NONBLOCK) != 0) {
    app::logging::warn("app::process", "No reading end of its own for a started program's output: {}",
                       std::strerror(errno));
    if (own >= 0) ::close(own);
    return -1;
  }
  // A group of its own: a Ctrl-C that ends the application leaves it to the program it serves.
  SpawnSetup setup(true);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, own, STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions_, end, 3);
  ::posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addchdir_np(&setup.actions_, "/");
  std::string shell = "/bin/sh", dash_c = "-c", script = kKeeperScript;
  char* argv[] = {shell.data(), dash_c.data(), script.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, shell.c_str(), &setup.actions_, &setup.attr_, argv, environ);
  ::close(own);
  if (rc != 0) {
    app::logging::warn("app::process", "No process to keep a started program's output open: {}", std::strerror(rc));
    return -1;
  }
  return pid;
}

void stop_pipe_keeper(pid_t keeper) {
  if (keeper <= 0) return;
  ::kill(-keeper, SIGKILL);  // the shell and the cat it waits for
  int status = 0;
  while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace brinvale::app

/*
 * Runs a program to its end and gathers its exit code and both outputs. run_process forks,
 * connects two pipes and drains them until both close, and only then waits for the child.
 * run_checked adds a throw on failure, with describe making the text.
 */
#include "support/run_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace brinvale::testing {

ProcessOutput run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  int err[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // The duplicates on 1 and 2 stay open; the program inherits none of the original pipe ends.
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    // 126 tells a folder that could not be entered from 127, a program that could not be started.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProcessOutput result;
  // Both outputs at once: a program that fills one pipe while the other is read would wait for ever.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  char chunk[4096];
  // Counts the streams still open. End of file comes when the last holder of a write end closes
  // it, so a background process that keeps the outputs holds up the call.
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, as a closed pipe may report POLLHUP without POLLIN; the read then
      // gives 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closes what is left when poll failed before both ends of file.
  for (const auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessOutput run_checked(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  auto result = run_process(argv, cwd);
  if (result.exit_code != 0) throw std::runtime_error(describe(argv, result));
  return result;
}

std::string describe(const std::vector<std::string>& argv, const ProcessOutput& result) {
  std::string text = "`";
  for (std::size_t i = 0; i < argv.size(); ++i) text += (i == 0 ? "" : " ") + argv[i];
  text += "` exited with " + std::to_string(result.exit_code);
  if (!result.out.empty()) text += "\nstandard output:\n" + result.out;
  if (!result.err.empty()) text += "\nstandard error:\n" + result.err;
  return text;
}

}  // namespace brinvale::testing

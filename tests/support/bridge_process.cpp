/*
 * Runs the bridge program as a child process for tests and exchanges lines of JSON with it over
 * two pipes. All constructors lead to start(), which forks, confines the child if asked, and
 * replaces it with the bridge. Requests go out as lines, and answers are gathered in a buffer
 * until a newline completes one. The process id and the pipe ends become -1 once given up, which
 * tells the destructor what is left to close or kill.
 */
#include "support/bridge_process.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace brinvale::testing {

std::optional<uid_t> unused_user_id() {
  // High ids, far from those of accounts; a process's owner is the owner of its /proc folder.
  const uid_t first = 3'900'000 + static_cast<uid_t>(::getpid() % 1000) * 10;
  // The start depends on the process id, so test processes running side by side tend to search
  // different ranges: process 1234 begins at 3900000 + 234 * 10 = 3902340 and tries 1000 ids. An
  // id counts as free only at the moment of the check.
  for (uid_t uid = first; uid < first + 1000; ++uid) {
    if (::getpwuid(uid) != nullptr) continue;
    bool taken = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      struct stat st {};
      // A process may end between the listing and this call; its failed stat is simply passed
      // over.
      if (::stat(entry.path().c_str(), &st) == 0 && st.st_uid == uid) {
        taken = true;
        break;
      }
    }
    if (!taken) return uid;
  }
  return std::nullopt;
}

BridgeProcess::BridgeProcess(const std::filesystem::path& home) : BridgeProcess(home, std::filesystem::path()) {}

BridgeProcess::BridgeProcess(const std::filesystem::path& home, const std::filesystem::path& root) {
  start(home, root, std::nullopt);
}

// The child gives up its privileges before it starts the bridge, so its home and temporary folder
// must exist and belong to the new user by then.
BridgeProcess::BridgeProcess(const std::filesystem::path& home, const ThreadLimit& limit) {
  std::filesystem::create_directories(home / "tmp");
  for (const auto& folder : {home, home / "tmp"}) {
    if (::chown(folder.c_str(), limit.uid, limit.uid) != 0) throw std::runtime_error("chown failed");
  }
  start(home, {}, limit);
}

void BridgeProcess::start(const std::filesystem::path& home, const std::filesystem::path& root,
                          const std::optional<ThreadLimit>& limit) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    // Here _exit leaves without running the exit handlers copied from the parent. Status 126 means
    // the setup failed, 127 that the program could not be started. After the chroot, the home and
    // the bridge path are looked up inside the new root.
    if (!root.empty() && (::chroot(root.c_str()) != 0 || ::chdir("/") != 0)) ::_exit(126);
    if (limit) {
      const rlimit threads{limit->threads, limit->threads};
      // The user id changes last, because setting groups needs the privileges that setuid gives
      // up.
      if (::setrlimit(RLIMIT_NPROC, &threads) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(limit->uid) != 0 ||
          ::setuid(limit->uid) != 0) {
        ::_exit(126);
      }
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
    ::execl(BRINVALE_BRIDGE_PATH, "brinvale-bridge", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The parent has closed the child's ends by now. If it kept the writing end of the output pipe,
  // reading would never report the end after the child exits.
  to_child_ = in[1];
  from_child_ = out[0];
  // An absolute home would replace the root when joined to it, so its leading slash is dropped:
  // root /r and home /home/me give /r/home/me/tmp.
  std::filesystem::create_directories((root.empty() ? home : root / home.relative_path()) / "tmp");
}

BridgeProcess::~BridgeProcess() {
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
  // Skipped after wait(), which sets the id to -1; kill() with -1 would signal every process this
  // user may signal. Waiting after the kill keeps a zombie from staying behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void BridgeProcess::send_line(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  std::size_t left = data.size();
  // A pipe may take only part of the data in one write, so the rest is sent in further rounds.
  while (left > 0) {
    ssize_t n = ::write(to_child_, p, left);
    if (n <= 0) throw std::runtime_error("write to the bridge failed");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

nlohmann::json BridgeProcess::read_message(std::chrono::milliseconds timeout) {
  return nlohmann::json::parse(read_line(timeout));
}

// Whatever follows the newline stays buffered for the next call: reading "a\nb" returns "a" and
// keeps "b". A complete line already in the buffer is returned even if the time is up, since the
// deadline is checked only after the search.
std::string BridgeProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Long answers (large listings) arrive in many reads: each byte is looked at once.
    if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      scanned_ = 0;
      return line;
    }
    scanned_ = buffer_.size();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("no answer from the bridge in time");
    pollfd fd{from_child_, POLLIN, 0};
    // A timeout or an interrupting signal leads back to the deadline check, which decides whether
    // to go on.
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::read(from_child_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("the bridge closed its output");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Messages with another id or none are dropped while waiting, so a test that needs them must read
// them itself. The time limit applies to each message, not to the whole call.
nlohmann::json BridgeProcess::call(int id, const std::string& cmd, const nlohmann::json& args) {
  send({{"id", id}, {"cmd", cmd}, {"args", args}});
  for (;;) {
    auto message = read_message();
    if (message.contains("id") && message["id"] == id) return message;
  }
}

// An exit with status 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
int BridgeProcess::wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Closing the pipe gives the bridge end of file on its input. The wait that follows has no time
// limit, so it relies on the bridge ending on its own.
int BridgeProcess::close_and_wait() {
  ::close(to_child_);
  to_child_ = -1;
  return wait();
}

}  // namespace brinvale::testing

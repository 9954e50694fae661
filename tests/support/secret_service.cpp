/*
 * Starts a private D-Bus daemon and a gnome-keyring daemon on it, and returns once the keyring can
 * be reached. The order is fixed: the bus prints its address, the keyring gets that address in its
 * environment and a password on standard input, and then the bus is asked until the Secret Service
 * name has an owner. Both process ids are kept for stop(), which the destructor and each failure
 * path call.
 */
#include "support/secret_service.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace brinvale::testing {
namespace {

// Asks the process to end and waits until it has, so no zombie is left. The id becomes -1, which
// makes a second call do nothing.
void end_process(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// Starts `argv` with the given environment additions; its standard input and output are the
// returned pipe ends (-1 when not asked for).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            int* to_child, int* from_child) {
  // -1 marks a pipe that was not asked for, so the child's closing loop passes over it.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if ((to_child && ::pipe(in) != 0) || (from_child && ::pipe(out) != 0)) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (to_child) ::dup2(in[0], STDIN_FILENO);
    if (from_child) ::dup2(out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) ::close(fd);
    }
    // Runs after the fork, so the additions reach the child alone and the test's own environment
    // stays as it was.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp searches PATH, so bare names such as "dbus-daemon" work here, while run_process needs
    // a full path.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (to_child) {
    ::close(in[0]);
    *to_child = in[1];
  }
  if (from_child) {
    ::close(out[1]);
    *from_child = out[0];
  }
  return pid;
}

std::string read_first_line(int fd, std::chrono::seconds limit) {
  std::string text;
  // One deadline for the whole line: each turn polls only for the time left, so output that
  // trickles in cannot stretch the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[512];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  // Without a newline find gives npos and all the text read so far is returned, so a timeout or
  // end of file can yield a partial or empty line.
  return text.substr(0, text.find('\n'));
}

// dbus-send also exits with 0 when the answer is "boolean false", so the printed reply has to be
// searched as well.
bool secrets_name_owned(const std::string& address) {
  auto result = run_process({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"});
  return result.exit_code == 0 && result.out.find("boolean true") != std::string::npos;
}

}  // namespace

SecretServicePeer::SecretServicePeer(const std::filesystem::path& folder, bool unlocked) {
  std::filesystem::create_directories(folder / "run");
  // The folder serves as XDG_RUNTIME_DIR, which must belong to its user alone.
  std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
  int address_pipe = -1;
  bus_pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, nullptr,
                   &address_pipe);
  address_ = read_first_line(address_pipe, std::chrono::seconds(10));
  ::close(address_pipe);
  if (address_.empty()) {
    // A constructor that throws gets no destructor call, so the processes started so far have to
    // be ended here.
    stop();
    throw std::runtime_error("dbus-daemon gave no address");
  }
  int password = -1;
  std::vector<std::string> command = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  if (unlocked) command.push_back("--unlock");
  keyring_pid_ = spawn(command,
                       {{"DBUS_SESSION_BUS_ADDRESS", address_},
                        {"HOME", folder.string()},
                        {"XDG_DATA_HOME", (folder / "data").string()},
                        {"XDG_RUNTIME_DIR", (folder / "run").string()}},
                       &password, nullptr);
  const std::string login = unlocked ? "keyring-password" : "";
  if (::write(password, login.data(), login.size()) != static_cast<ssize_t>(login.size())) {
    ::close(password);
    stop();
    throw std::runtime_error("could not hand gnome-keyring its password");
  }
  ::close(password);
  // The daemon runs before it has claimed its name; a caller that stored a secret too early would
  // find no service.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!secrets_name_owned(address_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("gnome-keyring did not take the Secret Service name");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

SecretServicePeer::~SecretServicePeer() { stop(); }

void SecretServicePeer::stop() {
  // The keyring is a client of the bus, so it goes first.
  end_process(keyring_pid_);
  end_process(bus_pid_);
}

}  // namespace brinvale::testing

/*
 * Runs OpenSSH servers and agents for tests and reads back what they did. SshdPeer starts and
 * stops its server through the peer script, with start_on_free_port choosing the port, and learns
 * the rest from the files in its folder: the host key, the process id and the log. AgentPeer
 * starts ssh-agent directly and puts its socket in the environment, where the tools run later find
 * it.
 */
#include "support/ssh_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/run_process.h"

namespace brinvale::testing {
namespace {

// From the build's own idea of the source folder: __FILE__ is relative to the build folder
// when the compiler runs through ccache with a base directory.
const std::filesystem::path kScript = std::filesystem::path(BRINVALE_SOURCE_DIR) / "scripts" / "peers" / "sshd.sh";

}  // namespace

bool ssh_peers_available() {
  return ::geteuid() == 0 && ::access("/usr/sbin/sshd", X_OK) == 0 && ::access("/usr/bin/ssh-keygen", X_OK) == 0 &&
         ::access("/usr/bin/ssh-agent", X_OK) == 0;
}

std::uint16_t free_local_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back. Closing the socket
  // gives the port up again, so another process can take it before the caller binds it.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  // The port is in network byte order: 8080 is stored as the bytes 1F 90, which a little-endian
  // machine would read as 36895.
  return ntohs(address.sin_port);
}

std::uint16_t start_on_free_port(const std::filesystem::path& dir, const std::string& what,
                                 const std::function<std::vector<std::string>(std::uint16_t)>& argv_for) {
  constexpr int kTries = 5;
  for (int attempt = 1;; ++attempt) {
    const std::uint16_t port = free_local_port();
    const std::vector<std::string> argv = argv_for(port);
    auto result = run_process(argv);
    if (result.exit_code == 0) return port;
    // Only exit code 3 is worth another port. The fifth such answer throws like any other failure,
    // so the loop always ends.
    if (result.exit_code != 3 || attempt == kTries) {
      throw std::runtime_error("the test " + what + " did not start: " + describe(argv, result));
    }
    // Clears what the failed start left but keeps the folder itself, which the caller owns.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
  }
}

SshdPeer::SshdPeer(const std::vector<std::string>& extra_config) {
  // The lambda runs once per attempt, since the port is part of the command line. Each extra
  // configuration line travels as one argument after it.
  port_ = start_on_free_port(dir_.path(), "sshd", [&](std::uint16_t port) {
    std::vector<std::string> argv = {"/bin/bash", kScript.string(), "start", dir_.path().string(), std::to_string(port)};
    argv.insert(argv.end(), extra_config.begin(), extra_config.end());
    return argv;
  });
}

SshdPeer::~SshdPeer() { run_process({"/bin/bash", kScript.string(), "stop", dir_.path().string()}); }

std::string SshdPeer::host_key_fingerprint() const {
  auto result = run_checked({"/usr/bin/ssh-keygen", "-lf", (dir_.path() / "ssh_host_ed25519_key.pub").string()});
  std::istringstream words(result.out);
  std::string bits, fingerprint;
  // ssh-keygen prints the key's size, the fingerprint, the comment and the type; the second word
  // is the one wanted.
  words >> bits >> fingerprint;
  return fingerprint;
}

int SshdPeer::kill_connections() const {
  std::ifstream pid_file(dir_.path() / "sshd.pid");
  pid_t master = 0;
  // Without a readable process id nothing is killed and the answer is 0.
  if (!(pid_file >> master) || master <= 0) return 0;
  // Every process below the listening server: each connection's monitor and its children.
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Reading starts after the last parenthesis: "812 (a) b) S 800" gives state S and parent 800.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    parents.emplace_back(static_cast<pid_t>(std::stoi(name)), parent);
  }
  std::vector<pid_t> below = {master};
  // The list grows while it is walked, so grandchildren are found too. With 100 as the server, 140
  // its child and 141 the child of 140, it becomes 100, 140, 141.
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == below[i]) below.push_back(pid);
    }
  }
  int killed = 0;
  // Starts at 1 to spare the server at index 0. A process that is already gone makes kill fail and
  // is not counted.
  for (std::size_t i = 1; i < below.size(); ++i) killed += ::kill(below[i], SIGKILL) == 0 ? 1 : 0;
  return killed;
}

std::string SshdPeer::log() const {
  std::ifstream file(dir_.path() / "sshd.log");
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Reads the whole log anew, so the counts run from the server's start; a test that wants the ends
// of one step must compare with an earlier count.
SshdPeer::ConnectionEnds SshdPeer::connection_ends() const {
  ConnectionEnds ends;
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[preauth]") != std::string::npos) continue;  // e.g. the start script's key scan
    if (line.rfind("Received disconnect from ", 0) == 0) {
      ++(line.find(":11: ") != std::string::npos ? ends.disconnected : ends.dropped);
    } else if (line.rfind("Connection closed by ", 0) == 0 || line.rfind("Connection reset by ", 0) == 0 ||
               line.rfind("Read error from remote host ", 0) == 0 ||
               line.find(": Broken pipe") != std::string::npos) {
      ++ends.dropped;
    }
  }
  return ends;
}

// Running out of time does not throw: the counts so far come back, and the caller has to check
// total().
SshdPeer::ConnectionEnds SshdPeer::wait_for_connection_ends(std::size_t count) const {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 30s;
  ConnectionEnds ends = connection_ends();
  while (ends.total() < count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    ends = connection_ends();
  }
  return ends;
}

AgentPeer::AgentPeer() {
  const auto socket = dir_.path() / "agent.sock";
  const std::vector<std::string> argv = {"/usr/bin/ssh-agent", "-s", "-a", socket.string()};
  auto result = run_process(argv);
  auto at = result.out.find("SSH_AGENT_PID=");
  if (result.exit_code != 0 || at == std::string::npos) {
    throw std::runtime_error("ssh-agent did not start: " + describe(argv, result));
  }
  // "SSH_AGENT_PID=" is 14 characters long; stol reads the digits after it and stops at the
  // semicolon.
  pid_ = static_cast<pid_t>(std::stol(result.out.substr(at + 14)));
  socket_env_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", socket.string());
}

AgentPeer::~AgentPeer() {
  socket_env_.reset();
  // The agent put itself in the background and is no child of this process, so it is signalled but
  // cannot be waited for.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void AgentPeer::add(const std::filesystem::path& key) {
  // ssh-add inherits SSH_AUTH_SOCK from this process and so reaches the agent the variable names
  // at that moment.
  run_checked({"/usr/bin/ssh-add", "-q", key.string()});
}

}  // namespace brinvale::testing

/*
 * Runs the tests' FTP servers as child processes and reads back what they logged. VsftpdPeer
 * leaves starting and stopping to a shell script, while the other peers hand ServedProcess::start
 * a function that builds a command line for a given port; start spawns it, waits until it serves,
 * and tries another port when the program exits early. Each peer owns a temporary folder for its
 * logs, and log() and commands() read those files afresh on each call, so the answers can grow
 * while a server runs.
 */
#include "support/ftp_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/files.h"
#include "support/run_process.h"
#include "support/ssh_peers.h"

// Handed to posix_spawn, so a served program inherits the test process's environment.
extern char** environ;

namespace brinvale::testing {
namespace {

namespace stdfs = std::filesystem;

const stdfs::path kSource = stdfs::path(BRINVALE_SOURCE_DIR);
// Must stay below kSource: objects at namespace scope in one file are initialised in the order
// they are defined.
const stdfs::path kVsftpdScript = kSource / "scripts" / "peers" / "vsftpd.sh";

// Two free ports in a row-free way: each asked separately.
std::pair<std::uint16_t, std::uint16_t> passive_range() {
  // A small range above the control port's neighbourhood, chosen from free ports.
  const std::uint16_t low = free_local_port();
  // A low port of 40100 gives 40100 to 40120. From 65000 up the range shrinks to the single port,
  // so that the sum never passes 65535 and wraps in 16 bits.
  return {low, static_cast<std::uint16_t>(low < 65000 ? low + 20 : low)};
}

// Probes by connecting and hanging up at once, so the server sees one short connection without a
// command. `host` must be a numeric IPv4 address, because inet_pton resolves no names.
bool takes_connections(std::uint16_t port, const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A line end at the very end of the text adds no empty last line, and an empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Answers the first thing that is missing; the Python import comes last because it costs a
// process.
std::string ftp_peers_unavailable() {
  if (::geteuid() != 0) return "needs root";
  if (::access("/usr/sbin/vsftpd", X_OK) != 0) return "needs vsftpd";
  if (run_process({"/usr/bin/python3", "-c", "import pyftpdlib"}).exit_code != 0) return "needs python3-pyftpdlib";
  return {};
}

VsftpdPeer::VsftpdPeer(const std::vector<std::string>& extra_config) {
  port_ = start_on_free_port(dir_.path(), "vsftpd", [&](std::uint16_t port) {
    // Chosen inside the function, so each port that is tried gets a passive range of its own.
    const auto [low, high] = passive_range();
    std::vector<std::string> argv = {"/bin/bash", kVsftpdScript.string(), "start", dir_.path().string(),
                                     std::to_string(port), std::to_string(low), std::to_string(high)};
    // The script takes the configuration lines after its fixed arguments, so these must stay last.
    argv.insert(argv.end(), extra_config.begin(), extra_config.end());
    return argv;
  });
}

// The body runs before dir_ is destroyed, so the script still finds the folder it was started
// with.
VsftpdPeer::~VsftpdPeer() { run_process({"/bin/bash", kVsftpdScript.string(), "stop", dir_.path().string()}); }

std::string VsftpdPeer::log() const { return file_contents(dir_.path() / "vsftpd.log"); }

std::vector<std::string> VsftpdPeer::commands() const {
  std::vector<std::string> commands;
  static const std::string kMark = "FTP command: Client \"127.0.0.1\", \"";
  for (const auto& line : lines_of(log())) {
    const auto at = line.find(kMark);
    if (at == std::string::npos) continue;
    std::string command = line.substr(at + kMark.size());
    if (!command.empty() && command.back() == '"') command.pop_back();
    commands.push_back(command);
  }
  return commands;
}

ServedProcess::~ServedProcess() {
  // The check matters because kill(-1, ...) would signal every process this user may signal. It
  // also covers a constructor that throws out of start(): the base is complete by then, so a child
  // still running is ended here.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child, so no zombie is left and the program has ended when the destructor
    // returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::uint16_t ServedProcess::start(const std::function<std::vector<std::string>(std::uint16_t)>& argv_for,
                                   const stdfs::path& dir, const std::string& host) {
  // Whatever answers on a free port is not ours until our program says it listens: another
  // suite's server can take the port first, and then ours exits; again on another port.
  constexpr int kTries = 5;
  for (int attempt = 1;; ++attempt) {
    const std::uint16_t port = free_local_port();
    // Needs at least two items, since the error texts name argv[1], the script behind the
    // interpreter.
    const std::vector<std::string> argv = argv_for(port);
    spawn(argv, dir);
    // 500 rounds with a pause of 20 ms give one attempt about 10 seconds.
    for (int i = 0; i < 500; ++i) {
      if (file_contents(dir / "out.log").find("ready") != std::string::npos && takes_connections(port, host)) return port;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child has been reaped and its id may be reused, so it is forgotten; -1 also tells
        // the check below that this attempt ended by an exit.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child still running here was too slow, which another port would not cure, so that fails at
    // once. An exit is tried again until the fifth attempt.
    if (pid_ > 0 || attempt == kTries) {
      throw std::runtime_error(argv[1] + " did not come up: " + file_contents(dir / "err.log"));
    }
  }
}

void ServedProcess::spawn(const std::vector<std::string>& argv, const stdfs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (dir / "out.log").string();
  const std::string err = (dir / "err.log").string();
  // Truncating matters on a retry: a "ready" left by an earlier attempt would otherwise count for
  // the new one.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn takes non-const pointers, so args points into this copy, which must stay unchanged
  // until the call returns.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  // Unlike posix_spawnp this searches no PATH, so argv[0] has to be a full path.
  const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[1]);
}

PyftpdPeer::PyftpdPeer(const stdfs::path& home) {
  port_ = start(
      [&home](std::uint16_t port) -> std::vector<std::string> {
        const auto [low, high] = passive_range();
        return {"/usr/bin/python3", (kSource / "scripts" / "peers" / "pyftpd.py").string(), std::to_string(port),
                std::to_string(low), std::to_string(high), SshdPeer::kUser, SshdPeer::kPassword, home.string()};
      },
      dir_.path());
}

LoopbackRelay::LoopbackRelay(const std::string& address, std::uint16_t to) {
  // The address goes to start() as well, so the readiness probe connects where the relay listens
  // and not to 127.0.0.1.
  port_ = start(
      [&](std::uint16_t port) -> std::vector<std::string> {
        return {"/usr/bin/python3", (kSource / "tests" / "ftp" / "loopback_relay.py").string(), address,
                std::to_string(port), std::to_string(to)};
      },
      dir_.path(), address);
}

// The log is the program's standard error, which spawn() sends to err.log.
std::string PyftpdPeer::log() const { return file_contents(dir_.path() / "err.log"); }

ScriptedFtpServer::ScriptedFtpServer(const nlohmann::json& scenario) {
  nlohmann::json full = scenario;
  // Set on the copy after the scenario's own keys, so these credentials replace any it brings.
  full["user"] = kUser;
  full["password"] = kPassword;
  // The temporary stream is closed at the end of the statement, so the scenario is complete on
  // disk before the server starts.
  std::ofstream(dir_.path() / "scenario.json") << full.dump();
  std::ofstream(dir_.path() / "commands.log").flush();
  port_ = start(
      [this](std::uint16_t port) -> std::vector<std::string> {
        return {"/usr/bin/python3", (kSource / "tests" / "ftp" / "scripted_ftp_server.py").string(), std::to_string(port),
                (dir_.path() / "scenario.json").string(), (dir_.path() / "commands.log").string()};
      },
      dir_.path());
}

std::vector<std::string> ScriptedFtpServer::commands() const {
  return lines_of(file_contents(dir_.path() / "commands.log"));
}

}  // namespace brinvale::testing

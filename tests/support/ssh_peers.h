#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brinvale::testing {

// True when the OpenSSH peers can run here: as root, with sshd and the client tools.
bool ssh_peers_available();

// A private OpenSSH server on 127.0.0.1 at a free high port, started and stopped by
// scripts/peers/sshd.sh with fresh keys in a folder of its own (see the script for the
// user, its password and the client keys).
class SshdPeer {
 public:
  static constexpr const char* kUser = "brinvale-test";
  static constexpr const char* kPassword = "Test-Pass-123";
  static constexpr const char* kKeyPassphrase = "pp-secret";

  // Extra lines are appended to the server's configuration.
  explicit SshdPeer(const std::vector<std::string>& extra_config = {});
  ~SshdPeer();
  SshdPeer(const SshdPeer&) = delete;
  SshdPeer& operator=(const SshdPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // A client key of the script: "id_ed25519", "id_ed25519_pp", "id_rsa", "id_ed25519_other".
  std::filesystem::path key(const std::string& name) const { return dir_.path() / "keys" / name; }
  // The host key's fingerprint as `ssh-keygen -lf` prints it ("SHA256:...").
  std::string host_key_fingerprint() const;
  // What the server has logged so far (LogLevel DEBUG).
  std::string log() const;
  // How the server's log says logged-in connections ended so far.
  struct ConnectionEnds {
    std::size_t disconnected = 0;  // with the client's disconnect message, "by application" (11)
    std::size_t dropped = 0;       // without it (closed, reset, a failed write), or another reason
    std::size_t total() const { return disconnected + dropped; }
  };
  ConnectionEnds connection_ends() const;
  // The same once the server has logged the end of `count` connections (at most 30 s).
  ConnectionEnds wait_for_connection_ends(std::size_t count) const;
  // Kills (SIGKILL) the server's per-connection processes, cutting every connection while
  // the server itself goes on listening. Answers how many it killed.
  int kill_connections() const;

 private:
  TempDir dir_{"brinvale-sshd"};
  std::uint16_t port_ = 0;
};

// A private ssh-agent for the life of the object; SSH_AUTH_SOCK points at it meanwhile.
class AgentPeer {
 public:
  AgentPeer();
  ~AgentPeer();
  AgentPeer(const AgentPeer&) = delete;
  AgentPeer& operator=(const AgentPeer&) = delete;

  void add(const std::filesystem::path& key);

 private:
  TempDir dir_{"brinvale-agent"};
  pid_t pid_ = -1;
  std::unique_ptr<ScopedEnv> socket_env_;
};

// A free TCP port on 127.0.0.1 (free when asked).
std::uint16_t free_local_port();

// Starts a server with the peer script argv_for(port) names, on a free port, and answers the
// port. A free port can be taken by another suite's server before ours binds it (the script
// answers 3): then again, afresh (`dir` emptied), on another port. Any other failure throws,
// "the test {what} did not start: ..." with the script's outputs.
std::uint16_t start_on_free_port(const std::filesystem::path& dir, const std::string& what,
                                 const std::function<std::vector<std::string>(std::uint16_t)>& argv_for);

}  // namespace brinvale::testing

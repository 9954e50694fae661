#pragma once

// What the benchmarks over SSH share: a private sshd on loopback started by
// scripts/peers/sshd.sh (so they must run as root), our own connection to it, and medians.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ssh/connection.h"

extern char** environ;

namespace brinvale::bench {

namespace fs = std::filesystem;

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --- Over SSH on loopback ------------------------------------------------------------------

inline int run_script(const std::vector<std::string>& argv) {
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private sshd on 127.0.0.1 with one cipher, for the life of the object.
class Sshd {
 public:
  static constexpr const char* kUser = "brinvale-test";
  static constexpr const char* kPassword = "Test-Pass-123";

  Sshd(fs::path dir, std::uint16_t port, const std::string& cipher) : dir_(std::move(dir)), port_(port) {
    if (run_script({"/bin/bash", script(), "start", dir_.string(), std::to_string(port_), "Ciphers " + cipher,
                    "LogLevel INFO"}) != 0) {
      throw std::runtime_error("the sshd did not start (run as root)");
    }
  }
  ~Sshd() { run_script({"/bin/bash", script(), "stop", dir_.string()}); }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  std::uint16_t port() const { return port_; }
  fs::path key() const { return dir_ / "keys" / "id_ed25519"; }

 private:
  static std::string script() { return std::string(BRINVALE_SOURCE_DIR) + "/scripts/peers/sshd.sh"; }
  fs::path dir_;
  std::uint16_t port_;
};

inline std::uint16_t pick_port() { return static_cast<std::uint16_t>(20000 + ::getpid() % 20000); }

// Our SSH connection (password login, a shell for its I/O thread) and an SFTP channel on it.
inline std::shared_ptr<brinvale::ssh::SshConnection> connect_ours(const Sshd& sshd) {
  using namespace std::chrono_literals;
  auto connection = std::make_shared<brinvale::ssh::SshConnection>("127.0.0.1", sshd.port(), Sshd::kUser);
  while (!connection->connect_step(100ms)) {
  }
  if (connection->auth_password(Sshd::kUser, Sshd::kPassword).outcome != brinvale::ssh::AuthOutcome::Accepted) {
    throw std::runtime_error("our SSH login failed");
  }
  connection->open_shell("xterm-256color", 80, 24);
  connection->start_io({});
  return connection;
}

}  // namespace brinvale::bench

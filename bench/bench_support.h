#pragma once

// What the benchmarks share: sizes, random files, timing, medians, quiet child processes
// and a private sshd with one cipher.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "timing.h"

extern char** environ;

namespace brinvale::bench {

namespace fs = std::filesystem;

inline std::uint64_t parse_size(const std::string& text) {
  std::size_t used = 0;
  std::uint64_t n = std::stoull(text, &used);
  std::string suffix = text.substr(used);
  if (suffix == "K" || suffix == "k") return n << 10;
  if (suffix == "M" || suffix == "m") return n << 20;
  if (suffix == "G" || suffix == "g") return n << 30;
  if (!suffix.empty()) throw std::invalid_argument("bad size " + text);
  return n;
}

inline void make_random_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t done = 0; done < size;) {
    for (auto& v : block) v = rng();
    auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(size - done, block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    done += static_cast<std::uint64_t>(n);
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline bool same_content(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::vector<char> p(1 << 20);
  std::vector<char> q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return true;
}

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

// A private sshd on 127.0.0.1 with one cipher, for the life of the object. Given a network
// namespace and an address in it, the server runs inside that namespace and listens there too.
class Sshd {
 public:
  static constexpr const char* kUser = "brinvale-test";
  static constexpr const char* kPassword = "Test-Pass-123";

  Sshd(fs::path dir, std::uint16_t port, const std::string& cipher, const std::string& netns = {},
       const std::string& address = {})
      : dir_(std::move(dir)), port_(port) {
    std::vector<std::string> argv;
    if (!netns.empty()) argv = {"/usr/sbin/ip", "netns", "exec", netns};
    argv.insert(argv.end(), {"/bin/bash", script(), "start", dir_.string(), std::to_string(port_), "Ciphers " + cipher,
                             "LogLevel INFO"});
    if (!address.empty()) argv.push_back("ListenAddress " + address);
    if (run_script(argv) != 0) throw std::runtime_error("the sshd did not start (run as root)");
  }
  ~Sshd() { run_script({"/bin/bash", script(), "stop", dir_.string()}); }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  std::uint16_t port() const { return port_; }
  fs::path key() const { return dir_ / "keys" / "id_ed25519"; }
  fs::path host_key() const { return dir_ / "ssh_host_ed25519_key.pub"; }

 private:
  static std::string script() { return std::string(BRINVALE_SOURCE_DIR) + "/scripts/peers/sshd.sh"; }
  fs::path dir_;
  std::uint16_t port_;
};

inline std::uint16_t pick_port() { return static_cast<std::uint16_t>(20000 + ::getpid() % 20000); }


}  // namespace brinvale::bench

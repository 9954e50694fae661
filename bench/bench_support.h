#pragma once

// What the benchmarks share: their command lines, sizes, random files, a scratch folder in
// memory, and a private sshd with one cipher.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/run_process.h"
#include "support/ssh_peers.h"
#include "support/temp_dir.h"

namespace brinvale::bench {

namespace stdfs = std::filesystem;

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

// A benchmark's command line, one argument at a time:
//   while (args.next()) { if (args.is("--rounds")) rounds = args.number(); ... else args.unknown(); }
class Arguments {
 public:
  Arguments(int argc, char** argv) : argv_(argv + 1, argv + argc) {}

  bool next() { return ++at_ < argv_.size(); }
  const std::string& current() const { return argv_[at_]; }
  bool is(const char* name) const { return current() == name; }
  // The value after the current argument.
  std::string value() {
    if (at_ + 1 >= argv_.size()) throw std::invalid_argument(current() + " needs a value");
    return argv_[++at_];
  }
  int number() { return std::stoi(value()); }
  std::uint64_t size() { return parse_size(value()); }
  [[noreturn]] void unknown() const { throw std::invalid_argument("unknown argument " + current()); }

 private:
  std::vector<std::string> argv_;
  std::size_t at_ = static_cast<std::size_t>(-1);
};

// Where the benchmarks keep their files unless told otherwise: a RAM-backed folder, so that
// the disk is not what is measured.
inline stdfs::path memory_folder() { return stdfs::is_directory("/dev/shm") ? stdfs::path("/dev/shm") : stdfs::temp_directory_path(); }

// A fresh folder under `base`, open to the servers' login user, removed with everything in it
// when the object goes away.
class ScratchFolder : public brinvale::testing::TempDir {
 public:
  ScratchFolder(const stdfs::path& base, const std::string& name) : TempDir(name, base) {
    stdfs::permissions(path(), stdfs::perms::all);
  }
};

inline void make_random_file(const stdfs::path& path, std::uint64_t size) {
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

inline bool same_content(const stdfs::path& a, const stdfs::path& b) {
  if (stdfs::file_size(a) != stdfs::file_size(b)) return false;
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

// Runs a peer; throws with its outputs when it fails. Answers its standard output.
inline std::string run_or_throw(const std::vector<std::string>& argv) {
  return brinvale::testing::run_checked(argv).out;
}

// A private sshd (scripts/peers/sshd.sh) logging at INFO, on a free port of 127.0.0.1, with
// one cipher, for the life of the object. Given a network namespace and an address in it, the
// server runs inside that namespace and listens there too.
class Sshd {
 public:
  static constexpr const char* kUser = brinvale::testing::SshdPeer::kUser;
  static constexpr const char* kPassword = brinvale::testing::SshdPeer::kPassword;

  Sshd(stdfs::path dir, const std::string& cipher, const std::string& netns = {}, const std::string& address = {})
      : dir_(std::move(dir)) {
    stdfs::create_directories(dir_);
    port_ = brinvale::testing::start_on_free_port(dir_, "sshd", [&](std::uint16_t port) {
      std::vector<std::string> argv;
      if (!netns.empty()) argv = {"/usr/sbin/ip", "netns", "exec", netns};
      argv.insert(argv.end(), {"/bin/bash", script(), "start", dir_.string(), std::to_string(port), "LogLevel INFO",
                               "Ciphers " + cipher});
      if (!address.empty()) argv.push_back("ListenAddress " + address);
      return argv;
    });
  }
  ~Sshd() { brinvale::testing::run_process({"/bin/bash", script(), "stop", dir_.string()}); }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  std::uint16_t port() const { return port_; }
  stdfs::path key() const { return dir_ / "keys" / "id_ed25519"; }
  // The host key's fingerprint as `ssh-keygen -lf` prints it ("SHA256:...").
  std::string host_key_fingerprint() const {
    std::istringstream words(run_or_throw({"/usr/bin/ssh-keygen", "-lf", (dir_ / "ssh_host_ed25519_key.pub").string()}));
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
  }

 private:
  static std::string script() { return std::string(BRINVALE_SOURCE_DIR) + "/scripts/peers/sshd.sh"; }
  stdfs::path dir_;
  std::uint16_t port_ = 0;
};

}  // namespace brinvale::bench

/*
 * Shared helpers for the SFTP tests: a fixture that runs a real server in its own temporary
 * folder, and small functions for making, storing, reading and hashing test data. A test usually
 * prepares files with the local helpers, acts through the fixture's session and checks the result
 * on disk again. Problems during setup are thrown as exceptions, which ends the test.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "sftp/child_process_transport.h"
#include "sftp/session.h"
#include "support/temp_dir.h"

namespace brinvale::sftp::client::testing {

// A session with OpenSSH's sftp-server run as a child over a socket pair, and a fresh
// folder for it to work in: the server's working folder, so that a relative path never
// reaches the folder the tests were started in.
class ServerFixture {
 public:
  // The folder has to exist before the child starts, because it is passed as the server's start
  // folder with -d. A constructor cannot use ASSERT, so a failed start throws with the session's
  // own description.
  explicit ServerFixture(SftpSession::Settings settings = {}) : dir_("brinvale-sftp") {
    auto started = SftpSession::start(
        std::make_unique<ChildProcessTransport>(
            std::vector<std::string>{ChildProcessTransport::kOpenSshServer, "-d", dir_.path().string()}),
        settings);
    if (!started) throw std::runtime_error("the session did not start: " + started.error().describe());
    session_ = std::move(started).value();
  }

  SftpSession& session() { return *session_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Gives the full path for use in requests. An absolute name would replace the folder instead of
  // being joined to it.
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

 private:
  // Declared before the session, so it is created first and destroyed last: the session ends while
  // its folder still exists.
  brinvale::testing::TempDir dir_;
  std::unique_ptr<SftpSession> session_;
};

// Repeatable data: the same seed gives the same bytes. Each draw fills eight bytes, lowest first,
// and the last is cut at n. For n = 11 the second draw supplies three bytes.
inline std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t v = rng();
    for (std::size_t j = 0; j < 8 && i + j < n; ++j) out[i + j] = static_cast<char>(v >> (8 * j));
  }
  return out;
}

// Replaces the content of an existing file. The parent folder must exist, otherwise the open fails
// and this throws.
inline void write_local(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened reads as an empty string, so tests that expect emptiness cannot
// tell the two apart.
inline std::string read_local(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns lowercase hex, high half of each byte first: 0xA5 becomes "a5". Comparing digests keeps
// failure output short for large data.
inline std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// A file descriptor closed when the object goes away.
class Fd {
 public:
  // Takes over the result of open() directly. When it throws for a negative value the destructor
  // does not run, so no invalid descriptor is closed.
  explicit Fd(int fd) : fd_(fd) {
    if (fd_ < 0) throw std::runtime_error("open failed");
  }
  ~Fd() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace brinvale::sftp::client::testing

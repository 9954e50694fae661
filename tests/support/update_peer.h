#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace brinvale::testing {

// The test CA and the certificates of the update peer, made once per build folder with
// openssl (at the fixed place the test program's update settings trust) the first time a test
// needs them: ca.pem, server.pem/server.key (localhost and 127.0.0.1, signed by the CA) and
// rogue.pem/rogue.key (the same names, self-signed: no trusted CA vouches for it).
std::filesystem::path update_peer_certs();

// Points the test program's update service at this base address ("https://localhost:{port}/update").
void set_update_base_url(const std::string& url);

// Gives the test program's update checks another time limit for the object's life.
class ScopedUpdateCheckLimit {
 public:
  explicit ScopedUpdateCheckLimit(std::chrono::milliseconds limit);
  ~ScopedUpdateCheckLimit();
  ScopedUpdateCheckLimit(const ScopedUpdateCheckLimit&) = delete;
  ScopedUpdateCheckLimit& operator=(const ScopedUpdateCheckLimit&) = delete;

 private:
  std::chrono::milliseconds old_{};
};

// scripts/peers/https_server.py on 127.0.0.1 at a free port, serving routes the test sets.
class HttpsPeer {
 public:
  // `rogue`: serve the self-signed certificate instead of the CA's.
  explicit HttpsPeer(bool rogue = false);
  ~HttpsPeer();
  HttpsPeer(const HttpsPeer&) = delete;
  HttpsPeer& operator=(const HttpsPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://localhost:{port}{path}".
  std::string url(const std::string& path) const;
  // Replaces the routes (see the script); takes effect at the next request.
  void set_routes(const nlohmann::json& routes);
  // The requests so far: [{"path", "user_agent", "accept"}].
  nlohmann::json requests() const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_{"brinvale-https"};
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace brinvale::testing

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

// The FTP servers of the tests, each on 127.0.0.1 at a free port, started and stopped with
// the object: vsftpd (plain FTP and explicit FTPS on one port, TLS session reuse required),
// pyftpdlib (the server that answers MLSD) and the tests' own scripted server for what real
// servers rarely do. vsftpd and pyftpdlib log in the suites' user (SshdPeer::kUser).
namespace brinvale::testing {

// Empty when the FTP servers can run here, else why not.
std::string ftp_peers_unavailable();

class VsftpdPeer {
 public:
  explicit VsftpdPeer(const std::vector<std::string>& extra_config = {});
  ~VsftpdPeer();
  VsftpdPeer(const VsftpdPeer&) = delete;
  VsftpdPeer& operator=(const VsftpdPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // The server's self-signed certificate (CN and subjectAltName 127.0.0.1).
  std::filesystem::path certificate() const { return dir_.path() / "ftp.crt"; }
  // Every command and reply so far ("FTP command: Client \"127.0.0.1\", \"CWD /x\"" lines).
  std::string log() const;
  // The commands received so far, in order ("CWD /x"; the password as "PASS <password>").
  std::vector<std::string> commands() const;

 private:
  TempDir dir_{"brinvale-vsftpd"};
  std::uint16_t port_ = 0;
};

// A program of ours serving on a port until the object goes away.
class ServedProcess {
 public:
  ServedProcess() = default;
  ~ServedProcess();
  ServedProcess(const ServedProcess&) = delete;
  ServedProcess& operator=(const ServedProcess&) = delete;

 protected:
  // Starts the program argv_for(port) names on a free port, its outputs in `dir`, waits until
  // it prints "ready" and takes connections at `host`, and returns the port.
  std::uint16_t start(const std::function<std::vector<std::string>(std::uint16_t)>& argv_for,
                      const std::filesystem::path& dir, const std::string& host = "127.0.0.1");

 private:
  void spawn(const std::vector<std::string>& argv, const std::filesystem::path& dir);
  pid_t pid_ = -1;
};

class PyftpdPeer : public ServedProcess {
 public:
  // Serving the whole disk, or only `home` as its root (for tests that delete).
  explicit PyftpdPeer(const std::filesystem::path& home = "/");
  std::uint16_t port() const { return port_; }
  // What the server logged (every command and reply).
  std::string log() const;

 private:
  TempDir dir_{"brinvale-pyftpd"};
  std::uint16_t port_ = 0;
};

// A TCP relay from `address` (another loopback address, e.g. 127.0.0.2) at a free port to
// 127.0.0.1:`to`, for a server reached by an address it has no certificate for.
class LoopbackRelay : public ServedProcess {
 public:
  LoopbackRelay(const std::string& address, std::uint16_t to);
  std::uint16_t port() const { return port_; }

 private:
  TempDir dir_{"brinvale-relay"};
  std::uint16_t port_ = 0;
};

// tests/ftp/scripted_ftp_server.py with a scenario (see the script for its keys).
class ScriptedFtpServer : public ServedProcess {
 public:
  static constexpr const char* kUser = "brinvale";
  static constexpr const char* kPassword = "secret";

  explicit ScriptedFtpServer(const nlohmann::json& scenario);
  std::uint16_t port() const { return port_; }
  // The command lines received so far, in order.
  std::vector<std::string> commands() const;

 private:
  TempDir dir_{"brinvale-scripted-ftp"};
  std::uint16_t port_ = 0;
};

}  // namespace brinvale::testing

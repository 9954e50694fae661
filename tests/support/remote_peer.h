#pragma once

// The servers the remote command tests run against, behind one face: which kind of server,
// starting it, connecting a brinvale-bridge session to it, where the files it serves lie on
// this machine, and the texts in which the protocols answer differently. A suite of remote
// cases is a value-parameterised test over `PeerKind`:
//
//   INSTANTIATE_TEST_SUITE_P(Peers, SomeRemoteSuite, ::testing::ValuesIn(testing::all_peers()),
//                            testing::PeerName());
//
// What a kind cannot show is said once, in support/peer_capabilities.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/bridge_process.h"
#include "support/ftp_peers.h"
#include "support/ssh_peers.h"

namespace brinvale::testing {

enum class PeerKind {
  Sshd,         // OpenSSH's sshd with its SFTP subsystem
  VsftpdPlain,  // vsftpd over plain FTP
  VsftpdTls,    // vsftpd over explicit FTPS (TLS session reuse required), its certificate accepted by the opt-in
  Pyftpd,       // pyftpdlib over plain FTP: the server that lists with MLSD
};

// Every kind, for the suites that run on all of them:
//   INSTANTIATE_TEST_SUITE_P(Peers, Suite, ::testing::ValuesIn(all_peers()), PeerName());
const std::vector<PeerKind>& all_peers();

// The kind's name as test names carry it ("Sshd").
std::string peer_name(PeerKind kind);
inline void PrintTo(PeerKind kind, std::ostream* out) { *out << peer_name(kind); }

// Names a test after its peer: the parameter alone, or the peer first in a tuple with the
// other values' own names (`name_of`) after it.
struct PeerName {
  std::string operator()(const ::testing::TestParamInfo<PeerKind>& info) const { return peer_name(info.param); }
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<PeerKind, T>>& info) const {
    return peer_name(std::get<0>(info.param)) + "_" + name_of(std::get<1>(info.param));
  }
};

// The peer of a test's parameter.
inline PeerKind peer_of(PeerKind kind) { return kind; }
template <class T>
PeerKind peer_of(const std::tuple<PeerKind, T>& param) {
  return std::get<0>(param);
}

// Empty when the kind can run here, else why not (the test skips with it).
std::string peer_unavailable(PeerKind kind);

// Start-up details only some kinds take.
struct PeerOptions {
  std::vector<std::string> sshd_config;  // lines added to sshd's configuration
  // A throwaway folder the server locks its sessions into as their "/" (for the cases that
  // delete): vsftpd's chroot, pyftpdlib's home, sshd's ChrootDirectory (a RootJail's folder,
  // as sshd wants it). Empty: the server serves the whole disk.
  std::filesystem::path root;
};

// One running server of a kind, stopped when the object goes away. The server's login user
// is `SshdPeer::kUser`, and it serves this machine's disk (a server path is the local path;
// pyftpdlib runs as root, under no one else's rights), or only `PeerOptions::root`.
class RemotePeer {
 public:
  explicit RemotePeer(PeerKind kind, const PeerOptions& options = {});
  ~RemotePeer();
  RemotePeer(const RemotePeer&) = delete;
  RemotePeer& operator=(const RemotePeer&) = delete;

  PeerKind kind() const { return kind_; }

  // Makes a bridge home (before the bridge starts) trust this server.
  void prepare_home(const std::filesystem::path& home) const;
  // The command and arguments that open a session on this server with the user's password.
  std::string connect_command() const;
  nlohmann::json connect_arguments() const;
  // Connects a session through a bridge and answers its id (empty when the connect failed).
  // `Bridge` is anything with `call(cmd, args)` answering the bridge's answer.
  template <class Bridge>
  std::string connect(Bridge& bridge) const {
    return session_of(bridge.call(connect_command(), connect_arguments()));
  }
  std::string connect(BridgeProcess& bridge, int id) const;
  // The command that ends a session of this kind.
  std::string disconnect_command() const;

  // The server's path of an item of this machine's disk that the server serves.
  std::string server_path(const std::filesystem::path& local) const;
  // Where the server's sessions start (their login folder), on this machine's disk: for a
  // peer locked into a root, the root for FTP and the login user's home inside it for sshd.
  std::filesystem::path login_folder() const;

  // The sshd behind an SSH peer (null for other kinds), for the cases that need it.
  SshdPeer* sshd() const { return sshd_.get(); }
  // The vsftpd behind an FTP peer (null for other kinds).
  VsftpdPeer* vsftpd() const { return vsftpd_.get(); }
  bool is_ftp() const { return kind_ != PeerKind::Sshd; }

 private:
  static std::string session_of(const nlohmann::json& answer);

  PeerKind kind_;
  std::filesystem::path root_;
  std::unique_ptr<SshdPeer> sshd_;
  std::unique_ptr<VsftpdPeer> vsftpd_;
  std::unique_ptr<PyftpdPeer> pyftpd_;
};

// The texts in which the servers' protocols answer differently, by name ("permission denied":
// what a refused request adds to the command's own text), for the kind of a test.
std::string expected(PeerKind kind, std::string_view key);
// The same with "{path}" in it replaced by `path`.
std::string expected(PeerKind kind, std::string_view key, const std::string& path);

// A case's own text for each kind, where only that case needs it.
using PeerTexts = std::map<PeerKind, std::string>;
std::string expected(PeerKind kind, const PeerTexts& texts);

}  // namespace brinvale::testing

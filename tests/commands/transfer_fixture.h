#pragma once

// A bridge connected to a test server (see support/remote_peer.h), with a remote folder (a
// folder of this machine that the server's user may read and write) and a local one, for the
// transfer commands.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ssh/terminal_bridge.h"
#include "support/files.h"
#include "support/remote_peer.h"
#include "support/ssh_bridge.h"
#include "support/temp_dir.h"

namespace brinvale::testing {

namespace stdfs = std::filesystem;

// Random bytes, the same for the same size and seed.
inline std::string random_bytes(std::size_t size, std::uint64_t seed = 7) {
  std::mt19937_64 rng(seed + size);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

inline void write_file(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline time_t mtime_of(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

inline void set_mtime(const stdfs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A big source that is cheap to make: a sparse file anyone may read.
inline void make_sparse(const stdfs::path& path, std::uint64_t size) {
  write_file(path, "");
  stdfs::resize_file(path, size);
  stdfs::permissions(path, stdfs::perms::all);
}

// Starts a transfer, cancels it at its first progress event and answers its answer.
inline nlohmann::json cancel_at_first_event(TerminalBridge& bridge, const std::string& cmd, const nlohmann::json& args,
                                            const std::string& id) {
  const int call = bridge.send(cmd, args);
  bridge.read_until([&] {
    for (const auto& e : bridge.events()) {
      if (e["event"] == "sftp:progress:" + id) return true;
    }
    return bridge.answered(call);
  });
  bridge.call("sftp_cancel_transfer", {{"transferId", id}});
  return bridge.answer(call);
}

// A server of the kind the test runs against, a bridge whose home trusts it, and a session
// on it (`id` is empty when the connect failed).
struct ConnectedPeer {
  ConnectedPeer(PeerKind kind, const std::string& home_prefix, const PeerOptions& options = {})
      : peer(kind, options), home(home_prefix) {
    peer.prepare_home(home.path());
    process = std::make_unique<BridgeProcess>(home.path());
    bridge = std::make_unique<TerminalBridge>(*process);
    id = peer.connect(*bridge);
  }

  RemotePeer peer;
  TempDir home;
  std::unique_ptr<BridgeProcess> process;
  std::unique_ptr<TerminalBridge> bridge;
  std::string id;
};

// The transfer plumbing on a peer of the kind `peer_kind()` names; the suites below choose it.
class RemoteTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = peer_unavailable(peer_kind());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    stdfs::permissions(remote_.path(), stdfs::perms::all);
    terminal_ = std::make_unique<ConnectedPeer>(peer_kind(), "transfer-home", PeerOptions{sshd_config(), {}});
    peer_ = &terminal_->peer;
    bridge_ = terminal_->bridge.get();
    session_ = terminal_->id;
    ASSERT_FALSE(session_.empty());
  }

  virtual PeerKind peer_kind() const = 0;
  // Lines added to the server's configuration (an SSH peer's).
  virtual std::vector<std::string> sshd_config() const { return {}; }

  // A path in the remote folder (where the login user reads and writes) on this machine's
  // disk, and the same item as the server names it.
  stdfs::path remote(const std::string& name) const { return remote_.path() / name; }
  std::string on_server(const stdfs::path& path) const { return peer_->server_path(path); }
  stdfs::path local(const std::string& name) const { return local_.path() / name; }

  // Writes a file the login user may read and overwrite.
  static void put(const stdfs::path& path, const std::string& bytes) {
    write_file(path, bytes);
    stdfs::permissions(path, stdfs::perms::all);
  }

  nlohmann::json download(const std::string& id, const stdfs::path& from, const stdfs::path& to, nlohmann::json extra = {}) {
    nlohmann::json args = {{"sessionId", session_}, {"transferId", id}, {"remotePath", on_server(from)}, {"localPath", to.string()}};
    if (extra.is_object()) args.update(extra);
    return bridge_->call("sftp_download", args);
  }
  nlohmann::json upload(const std::string& id, const stdfs::path& from, const stdfs::path& to, nlohmann::json extra = {}) {
    nlohmann::json args = {{"sessionId", session_}, {"transferId", id}, {"localPath", from.string()}, {"remotePath", on_server(to)}};
    if (extra.is_object()) args.update(extra);
    return bridge_->call("sftp_upload", args);
  }

  // The progress events of a transfer so far, in order.
  std::vector<nlohmann::json> progress(const std::string& id) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : bridge_->events()) {
      if (e["event"] == "sftp:progress:" + id) out.push_back(e["payload"]);
    }
    return out;
  }

  static nlohmann::json ok() { return nlohmann::json{{"ok", nullptr}}; }
  static nlohmann::json without_id(nlohmann::json answer) {
    answer.erase("id");
    return answer;
  }

  TempDir remote_{"transfer-remote"};
  TempDir local_{"transfer-local"};
  std::unique_ptr<ConnectedPeer> terminal_;  // the server, the bridge and its home
  RemotePeer* peer_ = nullptr;
  TerminalBridge* bridge_ = nullptr;
  std::string session_;
};

// The transfer tables: one test per peer kind, the parameter (`PeerKind`, or a tuple with the
// peer first and the suite's own values after it).
template <class Param = PeerKind>
class PeerTransferTest : public RemoteTransferTest, public ::testing::WithParamInterface<Param> {
 protected:
  PeerKind peer_kind() const override { return peer_of(this->GetParam()); }
};
using TransferFixture = PeerTransferTest<>;

// The cases that only an SSH server can show (its channels, its connections, its configuration).
class SshdTransferFixture : public RemoteTransferTest {
 protected:
  PeerKind peer_kind() const override { return PeerKind::Sshd; }
  SshdPeer& sshd() const { return *peer_->sshd(); }
};

}  // namespace brinvale::testing

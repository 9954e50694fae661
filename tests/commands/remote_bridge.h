#pragma once

// A bridge process with one session on a test server (an sshd unless the test names another
// kind), for the commands that work on the server; and the helpers their fixtures need (the server's user must own what it
// reads and writes).
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/remote_peer.h"
#include "support/run_process.h"
#include "support/ssh_bridge.h"

namespace brinvale::testing {

class RemoteBridge {
 public:
  // On an sshd with these lines added to its configuration.
  explicit RemoteBridge(const std::vector<std::string>& sshd_config = {})
      : RemoteBridge(PeerKind::Sshd, PeerOptions{sshd_config, {}}) {}
  // On a server of the kind a test runs against.
  explicit RemoteBridge(PeerKind kind, const PeerOptions& options = {}) : peer_(kind, options) {
    peer_.prepare_home(home_.path());
    session_ = peer_.connect(bridge_, ++id_);
  }

  const RemotePeer& peer() const { return peer_; }
  BridgeProcess& process() { return bridge_; }
  const std::string& session() const { return session_; }
  bool connected() const { return !session_.empty(); }

  // The answer without its id: {"ok": ...} or {"error": ...}.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args) {
    auto answer = bridge_.call(++id_, cmd, args);
    answer.erase("id");
    return answer;
  }

 private:
  RemotePeer peer_;
  TempDir home_{"remote-bridge-home"};
  BridgeProcess bridge_{home_.path()};
  int id_ = 0;
  std::string session_;
};

// Server configuration under which every command and shell first prints a warning on
// standard error, as a login script running stty does (SFTP still works).
inline std::string noisy_login_config() {
  return "ForceCommand echo 'stty: standard input: Inappropriate ioctl for device' >&2; "
         "case \"$SSH_ORIGINAL_COMMAND\" in '') exec bash ;; *sftp*) exec /usr/lib/openssh/sftp-server ;; "
         "*) eval \"$SSH_ORIGINAL_COMMAND\" ;; esac";
}

// Hands a folder tree to the server's login user (throws when chown fails).
inline void give_to_server_user(const std::filesystem::path& path) {
  run_checked({"/bin/chown", "-R", std::string(SshdPeer::kUser) + ":", path.string()});
}

// Every item below `root` by relative path: "dir", "link -> target" or the file's bytes.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  namespace stdfs = std::filesystem;
  std::map<std::string, std::string> tree;
  if (!stdfs::exists(stdfs::symlink_status(root))) return tree;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[relative] = "link -> " + stdfs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative] = "dir";
    } else {
      tree[relative] = file_contents(it->path());
    }
  }
  return tree;
}

}  // namespace brinvale::testing

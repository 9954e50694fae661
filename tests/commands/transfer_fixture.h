#pragma once

// A bridge connected to a private sshd, with a remote folder (a folder of this machine
// that the login user may read and write) and a local one, for the transfer commands.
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
#include "support/ssh_bridge.h"
#include "support/temp_dir.h"

namespace brinvale::testing {

namespace fs = std::filesystem;

// Random bytes, the same for the same size and seed.
inline std::string random_bytes(std::size_t size, std::uint64_t seed = 7) {
  std::mt19937_64 rng(seed + size);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline time_t mtime_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

inline void set_mtime(const fs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class TransferFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
    fs::permissions(remote_.path(), fs::perms::all);
    terminal_ = std::make_unique<ConnectedTerminal>("transfer-home", sshd_config());
    peer_ = &terminal_->peer;
    bridge_ = terminal_->bridge.get();
    session_ = terminal_->id;
    ASSERT_FALSE(session_.empty());
  }

  // Lines added to the server's configuration.
  virtual std::vector<std::string> sshd_config() const { return {}; }

  // A path in the remote folder (where the login user reads and writes).
  fs::path remote(const std::string& name) const { return remote_.path() / name; }
  fs::path local(const std::string& name) const { return local_.path() / name; }

  // Writes a file the login user may read and overwrite.
  static void put(const fs::path& path, const std::string& bytes) {
    write_file(path, bytes);
    fs::permissions(path, fs::perms::all);
  }

  nlohmann::json download(const std::string& id, const fs::path& from, const fs::path& to, nlohmann::json extra = {}) {
    nlohmann::json args = {{"sessionId", session_}, {"transferId", id}, {"remotePath", from.string()}, {"localPath", to.string()}};
    if (extra.is_object()) args.update(extra);
    return bridge_->call("sftp_download", args);
  }
  nlohmann::json upload(const std::string& id, const fs::path& from, const fs::path& to, nlohmann::json extra = {}) {
    nlohmann::json args = {{"sessionId", session_}, {"transferId", id}, {"localPath", from.string()}, {"remotePath", to.string()}};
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
  std::unique_ptr<ConnectedTerminal> terminal_;  // the server, the bridge and its home
  SshdPeer* peer_ = nullptr;
  TerminalBridge* bridge_ = nullptr;
  std::string session_;
};

}  // namespace brinvale::testing

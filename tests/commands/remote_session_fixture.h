#pragma once

// One server of each kind the suite runs against, one bridge and one connected session on
// it, shared by the tests of a suite, and a fresh folder on the server's disk for each test
// (the server is this machine), owned by the login user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/remote_bridge.h"

namespace brinvale::testing {

// The names of a listing's entries, in order; the entry of a name, or null.
inline std::vector<std::string> names_of(const nlohmann::json& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e["name"].get<std::string>());
  return names;
}

inline const nlohmann::json* find_entry(const nlohmann::json& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e["name"] == name) return &e;
  }
  return nullptr;
}

class RemoteSessionTest : public ::testing::TestWithParam<PeerKind> {
 protected:
  static void TearDownTestSuite() { connected_.clear(); }

  void SetUp() override {
    const std::string unavailable = peer_unavailable(GetParam());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    auto& connected = connected_[GetParam()];
    if (!connected) connected = std::make_unique<RemoteBridge>(GetParam());
    peer_ = &connected->peer();
    bridge_ = &connected->process();
    session_ = connected->session();
    ASSERT_FALSE(session_.empty()) << "the session did not connect";
    const passwd* user = ::getpwnam(SshdPeer::kUser);
    ASSERT_NE(user, nullptr);
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    work_ = std::make_unique<TempDir>("remote-work");
    ASSERT_EQ(::chmod(work_->path().c_str(), 0755), 0) << work_->path();
    root_ = work_->path() / "w";
    std::filesystem::create_directory(root_);
    own(root_);
  }

  // The answer of a command on the shared session ({"ok": ...}, {"bytes": ...} or
  // {"error": ...}), with the session id added to the arguments.
  nlohmann::json call(const std::string& cmd, nlohmann::json args) {
    if (!args.contains("sessionId")) args["sessionId"] = session_;
    auto record = call_collecting(*bridge_, ++id_, cmd, args);
    record.answer.erase("id");
    return record.answer;
  }

  static nlohmann::json ok(nlohmann::json value) { return {{"ok", std::move(value)}}; }
  static nlohmann::json error(const std::string& text) { return {{"error", text}}; }

  // Gives the item to the login user.
  void own(const std::filesystem::path& path) const { ASSERT_EQ(::lchown(path.c_str(), uid_, gid_), 0) << path; }

  std::filesystem::path make_file(const std::string& name, const std::string& content = "") const {
    auto path = root_ / name;
    std::ofstream(path, std::ios::binary) << content;
    own(path);
    return path;
  }

  std::filesystem::path make_dir(const std::string& name) const {
    auto path = root_ / name;
    std::filesystem::create_directories(path);
    own(path);
    return path;
  }

  // The server's path of an item of this machine's disk, and of one in the test's folder.
  std::string on_server(const std::filesystem::path& path) const { return peer_->server_path(path); }
  std::string at(const std::string& name) const { return on_server(root_ / name); }

  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
  }

  static inline std::map<PeerKind, std::unique_ptr<RemoteBridge>> connected_;
  static inline int id_ = 100;
  const RemotePeer* peer_ = nullptr;
  BridgeProcess* bridge_ = nullptr;
  std::string session_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::unique_ptr<TempDir> work_;
  std::filesystem::path root_;
};

}  // namespace brinvale::testing

#pragma once
// Servers whose root is a throwaway folder, for the tests that delete or walk, and a bridge
// session on one: pyftpdlib serving only that folder, vsftpd locking its session into it,
// sshd locking its session into a RootJail. The test's items lie in the login folder (the
// root on FTP, the login user's home inside the jail on sshd), which the login user owns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/remote_bridge.h"
#include "support/root_jail.h"
#include "support/trees.h"

namespace brinvale::testing {

class JailedPeerTest : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    if (auto why = peer_unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
    if (GetParam() == PeerKind::Sshd) {
      // The session's login shell inside the jail.
      jail_ = std::make_unique<RootJail>(std::vector<std::filesystem::path>{"/bin/bash"});
      root_ = jail_->path();
    } else {
      scratch_ = std::make_unique<TempDir>("jailed-peer-root");
      ASSERT_EQ(::chmod(scratch_->path().c_str(), 0755), 0);
      root_ = scratch_->path();
    }
    peer_ = std::make_unique<RemotePeer>(GetParam(), PeerOptions{{}, root_});
    login_ = peer_->login_folder();
    std::filesystem::create_directories(login_);
    furnish();
    give_to_server_user(login_);
    peer_->prepare_home(home_.path());
    bridge_ = std::make_unique<BridgeProcess>(home_.path());
    session_ = peer_->connect(*bridge_, ++id_);
    ASSERT_FALSE(session_.empty()) << "the session did not connect";
    // Nothing is done unless the session's root is the throwaway folder. (A name with a
    // backslash is never listed over FTP: it could read as a path elsewhere.)
    const nlohmann::json listed = call("sftp_list_remote", {{"path", "/"}});
    ASSERT_TRUE(listed.contains("ok")) << listed;
    std::set<std::string> names;
    for (const auto& entry : listed["ok"][1]) names.insert(entry["name"].get<std::string>());
    std::set<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      const std::string name = entry.path().filename().string();
      if (!peer_->is_ftp() || name.find('\\') == std::string::npos) top.insert(name);
    }
    ASSERT_EQ(names, top);
  }

  // What the login folder holds before the session starts (owned by the login user afterwards).
  virtual void furnish() {}

  // The server's path of an item of the login folder.
  std::string at(const std::string& name) const { return peer_->server_path(login_ / name); }

  nlohmann::json call(const std::string& command, nlohmann::json args) {
    if (!session_.empty()) args["sessionId"] = session_;
    nlohmann::json answer = bridge_->call(++id_, command, args);
    answer.erase("id");
    return answer;
  }

  std::unique_ptr<RootJail> jail_;
  std::unique_ptr<TempDir> scratch_;
  std::filesystem::path root_;   // the server's "/" on this machine's disk
  std::filesystem::path login_;  // the session's login folder there
  TempDir home_{"jailed-peer-home"};
  std::unique_ptr<RemotePeer> peer_;
  std::unique_ptr<BridgeProcess> bridge_;
  std::string session_;
  int id_ = 0;
};

}  // namespace brinvale::testing

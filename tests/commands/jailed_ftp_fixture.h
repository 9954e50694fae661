#pragma once
// FTP servers whose root is a throwaway folder, for the tests that delete or walk: pyftpdlib
// serving only that folder, vsftpd locking its session into it; and a bridge session on one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/remote_bridge.h"
#include "support/ftp_peers.h"
#include "support/trees.h"

namespace brinvale::testing {

enum class Jail { Pyftpd, Vsftpd };

inline std::string jail_name(const ::testing::TestParamInfo<Jail>& param) {
  return param.param == Jail::Pyftpd ? "Pyftpd" : "Vsftpd";
}

class JailedFtpTest : public ::testing::TestWithParam<Jail> {
 protected:
  void SetUp() override {
    if (auto why = ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
    furnish();
    give_to_server_user(root_.path());
    if (GetParam() == Jail::Pyftpd) {
      pyftpd_ = std::make_unique<PyftpdPeer>(root_.path());
      port_ = pyftpd_->port();
    } else {
      vsftpd_ = std::make_unique<VsftpdPeer>(std::vector<std::string>{
          "chroot_local_user=YES", "allow_writeable_chroot=YES", "local_root=" + root_.path().string()});
      port_ = vsftpd_->port();
    }
    bridge_ = std::make_unique<BridgeProcess>(home_.path());
    const nlohmann::json opened = call("ftp_connect", {{"host", "127.0.0.1"},
                                                       {"port", port_},
                                                       {"username", SshdPeer::kUser},
                                                       {"password", SshdPeer::kPassword},
                                                       {"secure", false}});
    ASSERT_TRUE(opened.contains("ok")) << opened;
    session_ = opened["ok"];
    // Nothing is done unless the session's root is the throwaway folder. (A name with a
    // backslash is never listed: it could read as a path elsewhere.)
    const nlohmann::json listed = call("sftp_list_remote", {{"path", "/"}});
    ASSERT_TRUE(listed.contains("ok")) << listed;
    std::set<std::string> names;
    for (const auto& entry : listed["ok"][1]) names.insert(entry["name"].get<std::string>());
    std::set<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find('\\') == std::string::npos) top.insert(name);
    }
    ASSERT_EQ(names, top);
  }

  // What the root holds before the server starts (owned by the login user afterwards).
  virtual void furnish() {}

  nlohmann::json call(const std::string& command, nlohmann::json args) {
    if (!session_.empty()) args["sessionId"] = session_;
    nlohmann::json answer = bridge_->call(++id_, command, args);
    answer.erase("id");
    return answer;
  }

  TempDir root_{"ftp-jail-root"};
  TempDir home_{"ftp-jail-home"};
  std::unique_ptr<PyftpdPeer> pyftpd_;
  std::unique_ptr<VsftpdPeer> vsftpd_;
  std::uint16_t port_ = 0;
  std::unique_ptr<BridgeProcess> bridge_;
  std::string session_;
  int id_ = 0;
};

}  // namespace brinvale::testing

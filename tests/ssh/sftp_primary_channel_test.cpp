// The primary SFTP channel of a session: opened once, on first use, however many operations
// ask for it at the same moment, and shared by all of them.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include "sftp/session.h"
#include "ssh/session.h"
#include "ssh/sftp_peer_session.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using testing::SshdPeer;

TEST(SftpPrimaryChannel, TenOperationsStartedAtOnceShareOneChannel) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto session = testing::sftp_peer_session(peer, "primary-session");
  ASSERT_NE(session, nullptr);
  // A terminal-only session opens no channel.
  EXPECT_EQ(testing::sftp_subsystem_requests(peer), 0u);

  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<std::pair<sftp::client::SftpSession*, bool>>> operations;
  for (int i = 0; i < 10; ++i) {
    operations.push_back(std::async(std::launch::async, [&] {
      start.wait();
      auto sftp = session->get_sftp();
      // Each one really uses it.
      auto root = sftp->stat("/");
      return std::pair{sftp.get(), static_cast<bool>(root) && root.value().is_dir()};
    }));
  }
  go.set_value();
  std::set<sftp::client::SftpSession*> seen;
  for (auto& op : operations) {
    auto [sftp, worked] = op.get();
    EXPECT_TRUE(worked);
    seen.insert(sftp);
  }
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(testing::sftp_subsystem_requests(peer), 1u);
  // Later callers get the same one.
  EXPECT_EQ(session->get_sftp().get(), *seen.begin());
  session->close();
}

TEST(SftpPrimaryChannel, AServerWithoutTheSubsystemFailsTheStartAndIsAskedAgainNextTime) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  // The subsystem runs a program that ends at once (the shell stays a shell): the channel
  // closes before VERSION.
  SshdPeer peer({"Match User " + std::string(SshdPeer::kUser),
                 "ForceCommand if [ -n \"$SSH_ORIGINAL_COMMAND\" ]; then exit 0; fi; exec /bin/bash"});
  auto session = testing::sftp_peer_session(peer, "no-sftp-session");
  ASSERT_NE(session, nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      auto sftp = session->get_sftp();
      ADD_FAILURE() << "a channel without an SFTP server started";
    } catch (const ssh::SftpChannelError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Failed to initialize SFTP session: ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(testing::sftp_subsystem_requests(peer), 2u);
  session->close();
}

}  // namespace
}  // namespace brinvale

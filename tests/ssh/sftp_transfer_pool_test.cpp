// The transfer channels of a session: while fewer than 4 exist each transfer opens one of its
// own (each logged with the pool's new size); then the 4 are handed out in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "app/logging/log.h"
#include "sftp/session.h"
#include "ssh/session.h"
#include "ssh/sftp_peer_session.h"
#include "support/ssh_peers.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using testing::SshdPeer;

TEST(SftpTransferPool, GrowsToFourChannelsThenHandsThemOutInTurn) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  testing::TempDir log_dir("brinvale-pool-log");
  if (app::logging::installed()) GTEST_SKIP() << "the log was installed elsewhere in this process";
  std::FILE* quiet = std::fopen("/dev/null", "w");
  app::logging::install({log_dir.path(), "brinvale.log", quiet, 10'000'000});

  SshdPeer peer;
  auto session = testing::sftp_peer_session(peer, "pool-session");
  ASSERT_NE(session, nullptr);

  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<std::shared_ptr<sftp::client::SftpSession>>> transfers;
  for (int i = 0; i < 6; ++i) {
    transfers.push_back(std::async(std::launch::async, [&] {
      start.wait();
      return session->get_transfer_sftp();
    }));
  }
  go.set_value();
  std::map<sftp::client::SftpSession*, int> uses;
  std::vector<std::shared_ptr<sftp::client::SftpSession>> held;
  for (auto& t : transfers) {
    auto sftp = t.get();
    ASSERT_TRUE(sftp->stat("/"));
    ++uses[sftp.get()];
    held.push_back(sftp);
  }
  // Four channels of their own; the fifth and sixth request got pooled ones (counter 0 and 1).
  ASSERT_EQ(uses.size(), 4u);
  int shared = 0;
  for (const auto& [sftp, count] : uses) shared += count == 2 ? 1 : 0;
  EXPECT_EQ(shared, 2);
  EXPECT_EQ(testing::sftp_subsystem_requests(peer), 4u);
  ASSERT_EQ(session->transfer_sftp_pool->sessions.size(), 4u);
  const auto& pool = session->transfer_sftp_pool->sessions;
  EXPECT_EQ(uses[pool[0].get()], 2);
  EXPECT_EQ(uses[pool[1].get()], 2);

  // From now on the counter walks the pool: 2, 3, 0, 1, 2, ...
  for (std::size_t i = 2; i < 10; ++i) EXPECT_EQ(session->get_transfer_sftp(), pool[i % 4]) << i;
  EXPECT_EQ(testing::sftp_subsystem_requests(peer), 4u);
  // None of them is the primary channel, which nobody asked for.
  EXPECT_EQ(session->sftp->session, nullptr);

  std::ifstream file(log_dir.path() / "brinvale.log");
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  for (int n = 1; n <= 4; ++n) {
    const std::string line = "Opened transfer SFTP channel " + std::to_string(n) + "/4 for session 'pool-session'";
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("Opened transfer SFTP channel 5/4"), std::string::npos);
  held.clear();
  session->close();
  EXPECT_TRUE(session->transfer_sftp_pool->sessions.empty());
}

TEST(SftpTransferPool, RefusedChannelsFallBackToThePrimaryChannel) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  // The shell and one more channel: the second transfer channel is refused.
  SshdPeer peer({"Match User " + std::string(SshdPeer::kUser), "MaxSessions 2"});
  auto session = testing::sftp_peer_session(peer, "refusing-session");
  ASSERT_NE(session, nullptr);
  auto first = session->get_transfer_sftp();
  ASSERT_TRUE(first->stat("/"));
  // The pool holds one: the refused ones get it.
  EXPECT_EQ(session->get_transfer_sftp(), first);
  EXPECT_EQ(session->get_transfer_sftp(), first);
  EXPECT_EQ(session->transfer_sftp_pool->sessions.size(), 1u);
  session->close();

  // With no channel left for the pool at all, transfers run on the primary channel.
  SshdPeer tight({"Match User " + std::string(SshdPeer::kUser), "MaxSessions 2"});
  auto other = testing::sftp_peer_session(tight, "primary-only-session");
  ASSERT_NE(other, nullptr);
  auto primary = other->get_sftp();
  auto transfer = other->get_transfer_sftp();
  EXPECT_EQ(transfer, primary);
  EXPECT_TRUE(transfer->stat("/"));
  EXPECT_TRUE(other->transfer_sftp_pool->sessions.empty());
  other->close();
}

}  // namespace
}  // namespace brinvale

// A primary or pooled SFTP channel that ended under the session (here: its server process
// killed on the remote side) is not handed out again: the next caller gets a new channel.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sftp/session.h"
#include "ssh/exec.h"
#include "ssh/session.h"
#include "ssh/sftp_peer_session.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using testing::SshdPeer;

// Ends every SFTP server of the connection: with internal-sftp each is a child process of
// the connection's session process named "sshd" (the shells are "bash").
void kill_sftp_servers(ssh::ActiveSession& session) {
  auto result = ssh::run_command(*session.connection, "pgrep -P $PPID -x sshd | xargs -r kill -KILL", 30s);
  ASSERT_TRUE(result.outcome.succeeded()) << result;
}

bool ends_within_a_while(const sftp::client::SftpSession& sftp) {
  for (int i = 0; i < 400 && sftp.alive(); ++i) std::this_thread::sleep_for(50ms);
  return !sftp.alive();
}

TEST(SftpChannelReplacement, EndedChannelsAreReplacedOnNextUse) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto session = testing::sftp_peer_session(peer, "replacement-session");
  ASSERT_NE(session, nullptr);
  auto primary = session->get_sftp();
  auto transfer = session->get_transfer_sftp();
  ASSERT_TRUE(primary->stat("/"));
  ASSERT_TRUE(transfer->stat("/"));
  ASSERT_EQ(testing::sftp_subsystem_requests(peer), 2u);

  kill_sftp_servers(*session);
  ASSERT_TRUE(ends_within_a_while(*primary));
  ASSERT_TRUE(ends_within_a_while(*transfer));
  EXPECT_FALSE(primary->stat("/"));

  auto new_primary = session->get_sftp();
  EXPECT_NE(new_primary, primary);
  EXPECT_TRUE(new_primary->stat("/"));
  EXPECT_EQ(session->get_sftp(), new_primary);

  auto new_transfer = session->get_transfer_sftp();
  EXPECT_NE(new_transfer, transfer);
  EXPECT_NE(new_transfer, new_primary);
  EXPECT_TRUE(new_transfer->stat("/"));
  EXPECT_EQ(session->transfer_sftp_pool->sessions.size(), 1u);
  EXPECT_EQ(testing::sftp_subsystem_requests(peer), 4u);

  // The terminal and the connection were never disturbed.
  EXPECT_EQ(ssh::run_command(*session->connection, "echo still", 30s).output, "still\n");
  session->close();
  // The disconnect released the channels; the handles still held fail instead of hanging.
  EXPECT_EQ(session->sftp->session, nullptr);
  EXPECT_TRUE(session->transfer_sftp_pool->sessions.empty());
  EXPECT_TRUE(ends_within_a_while(*new_primary));
  EXPECT_FALSE(new_primary->stat("/"));
  // A disconnected session opens nothing.
  try {
    session->get_sftp();
    ADD_FAILURE() << "a disconnected session opened a channel";
  } catch (const ssh::SftpChannelError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to open SFTP channel: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace brinvale

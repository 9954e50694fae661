// When the shell ends, the I/O thread ends with it: the SFTP channels on the connection end
// too, and the thread's last step (the end-of-shell handler) can release them without
// waiting on itself; the handles callers still hold then fail instead of hanging.
#include <gtest/gtest.h>

#include <future>

#include "sftp/session.h"
#include "ssh/connection.h"
#include "ssh/session.h"
#include "ssh/sftp_channel.h"
#include "ssh/sftp_peer_session.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using testing::SshdPeer;

TEST(SftpChannelsAtShellEnd, TheEndingIoThreadReleasesThem) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  std::promise<void> released;
  std::shared_ptr<ssh::ActiveSession> session;
  ssh::IoHandlers handlers;
  handlers.on_shell_end = [&] {
    ssh::release_sftp_channels(*session->sftp, *session->transfer_sftp_pool);
    released.set_value();
  };
  session = testing::sftp_peer_session(peer, "shell-end-session", handlers);
  ASSERT_NE(session, nullptr);
  auto held = session->get_sftp();
  {
    // Only the slot and the pool hold these two.
    auto transfer = session->get_transfer_sftp();
    ASSERT_TRUE(transfer->stat("/"));
  }
  ASSERT_TRUE(held->stat("/"));

  ASSERT_FALSE(session->send_stdin({'e', 'x', 'i', 't', '\n'}).has_value());
  ASSERT_EQ(released.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(session->sftp->session, nullptr);
  EXPECT_TRUE(session->transfer_sftp_pool->sessions.empty());
  // The held handle learns of the end from its channel's own context, a moment later: a
  // call fails rather than hangs, and afterwards the handle counts as dead.
  EXPECT_FALSE(held->stat("/"));
  EXPECT_FALSE(held->alive());
  held.reset();
  session->close();
}

}  // namespace
}  // namespace brinvale

// An SFTP channel can end before its session starts listening to it: a server without the
// subsystem closes it at once, the connection can drop, the start can be given up. The start
// then fails at once with that reason instead of waiting for a VERSION that cannot come.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "sftp/session.h"
#include "ssh/sftp_channel.h"
#include "ssh/sftp_peer_session.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using sftp::client::SftpError;
using sftp::client::SftpSession;
using testing::SshdPeer;

TEST(SftpChannelEarlyEnd, AChannelThatEndedBeforeTheStartFailsItAtOnce) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  struct Case {
    const char* name;
    // Ends the transport's channel and returns once the end is queued ahead of the start.
    std::function<void(const SshdPeer&, std::future<void>& shell_end, sftp::client::SftpTransport&)> end;
    std::string reason;  // a part of the failure's text ("" for any)
  };
  const Case cases[] = {
      {"the connection is cut",
       [](const SshdPeer& peer, std::future<void>& shell_end, sftp::client::SftpTransport&) {
         ASSERT_GT(peer.kill_connections(), 0);
         // The I/O thread ends its channels before it reports the end of the shell.
         ASSERT_EQ(shell_end.wait_for(30s), std::future_status::ready);
       },
       // The channel sees the connection end on its own or is ended with the I/O thread.
       ""},
      {"the start is given up",
       [](const SshdPeer&, std::future<void>&, sftp::client::SftpTransport& transport) {
         ssh::sftp_transport_abort(transport)("the start was given up");
       },
       "the start was given up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SshdPeer peer;
    std::promise<void> shell_ended;
    ssh::IoHandlers handlers;
    handlers.on_shell_end = [&] { shell_ended.set_value(); };
    auto session = testing::sftp_peer_session(peer, "early-end-session", handlers);
    ASSERT_NE(session, nullptr);
    auto shell_end = shell_ended.get_future();

    auto transport = ssh::open_sftp_transport(session->connection);
    ASSERT_NO_FATAL_FAILURE(c.end(peer, shell_end, *transport));
    // Longer than the wait for VERSION would be, had the end been missed: that shows as a
    // timeout instead of the channel's end.
    SftpSession::Settings settings;
    settings.request_time_limit = 10s;
    auto started = SftpSession::start(std::move(transport), settings);
    ASSERT_FALSE(started) << "a channel that had ended started";
    EXPECT_EQ(started.error().kind, SftpError::Kind::Closed) << started.error().describe();
    EXPECT_NE(started.error().describe().find(c.reason), std::string::npos) << started.error().describe();
    session->close();
  }
}

}  // namespace
}  // namespace brinvale

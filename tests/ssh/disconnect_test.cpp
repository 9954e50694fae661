// Closing a session tells the server with the disconnect message ("by application") before
// the socket closes, whatever the connection wrote last: after a write the library only
// buffers until it has polled the socket again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "ssh/connection.h"
#include "ssh/session.h"
#include "ssh/sftp_peer_session.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using ssh::SessionCommand;
using testing::SshdPeer;

// The shell's output, for the test thread to wait on.
struct Output {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;

  ssh::IoHandlers handlers() {
    ssh::IoHandlers handlers;
    handlers.on_output = [this](std::string_view bytes) {
      std::lock_guard lock(mutex);
      text.append(bytes);
      changed.notify_all();
    };
    return handlers;
  }
  bool wait_for(const std::string& wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return text.find(wanted) != std::string::npos; });
  }
};

SessionCommand input(const std::string& text) { return {SessionCommand::Data{{text.begin(), text.end()}}}; }

TEST(Disconnect, TheServerGetsTheMessageWhateverWasWrittenLast) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  struct Case {
    const char* name;
    std::function<void(ssh::ActiveSession&, Output&)> close;
  };
  const Case cases[] = {
      {"an SFTP channel is open (its close is the last write)",
       [](ssh::ActiveSession& session, Output&) {
         ASSERT_TRUE(session.get_sftp()->stat("/"));
         session.close();
       }},
      {"input goes out together with the close",
       [](ssh::ActiveSession& session, Output& output) {
         // A shell that neither echoes nor answers what follows, so that nothing the server
         // sends meets the closing socket.
         ASSERT_TRUE(session.connection->post(input("stty -echo; echo qu''iet; exec cat >/dev/null\n")));
         ASSERT_TRUE(output.wait_for("quiet")) << output.text;
         // The I/O thread waits until the input and the Close are both queued, then takes
         // them in one batch: it writes the input and ends.
         std::promise<void> queued;
         auto gate = queued.get_future().share();
         ASSERT_TRUE(session.connection->post({SessionCommand::Run{[gate](ssh::SshConnection&) { gate.wait(); }}}));
         ASSERT_TRUE(session.connection->post(input("more\n")));
         ASSERT_TRUE(session.connection->post({SessionCommand::Close{}}));
         queued.set_value();
         session.close();
       }},
  };
  SshdPeer peer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output output;
    auto session = testing::sftp_peer_session(peer, "disconnect-session", output.handlers());
    ASSERT_NE(session, nullptr);
    const auto before = peer.connection_ends();
    ASSERT_NO_FATAL_FAILURE(c.close(*session, output));
    const auto after = peer.wait_for_connection_ends(before.total() + 1);
    EXPECT_EQ(after.total(), before.total() + 1) << peer.log();
    EXPECT_EQ(after.disconnected, before.disconnected + 1) << peer.log();
  }
}

}  // namespace
}  // namespace brinvale

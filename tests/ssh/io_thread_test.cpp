// The I/O thread of a connection: it services the shell channel, runs the queued commands
// (input, window changes, work of other features) and reports the end of the shell.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ssh/connection.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using ssh::SessionCommand;
using testing::SshdPeer;

// What the I/O thread reported, for the test thread to wait on.
struct Reports {
  // Guards the fields below: the handlers write them on the I/O thread while the test thread reads
  // them.
  std::mutex mutex;
  std::condition_variable changed;
  std::string output;
  bool shell_ended = false;
  std::thread::id output_thread;

  // Both callbacks capture this object by pointer, so it has to stay alive, at the same address,
  // as long as the connection can call them.
  ssh::IoHandlers handlers() {
    return {[this](std::string_view bytes) {
              std::lock_guard lock(mutex);
              output.append(bytes);
              output_thread = std::this_thread::get_id();
              changed.notify_all();
            },
            [this] {
              std::lock_guard lock(mutex);
              shell_ended = true;
              changed.notify_all();
            }};
  }
  // Searches everything received so far, so a text split over two callbacks is still found. Text
  // from an earlier step matches too, so each step waits for a text of its own. Returns false
  // after 20 s.
  bool wait_for_output(const std::string& text) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return output.find(text) != std::string::npos; });
  }
  bool wait_for_end() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return shell_ended; });
  }
};

// Brings a connection up to an open shell, repeating the connect step until it reports completion.
// The I/O thread is left to the caller, who starts it with its own handlers.
std::unique_ptr<ssh::SshConnection> open_shell(const SshdPeer& peer) {
  auto connection = std::make_unique<ssh::SshConnection>("127.0.0.1", peer.port(), SshdPeer::kUser);
  while (!connection->connect_step(100ms)) {
  }
  EXPECT_EQ(connection->auth_password(SshdPeer::kUser, SshdPeer::kPassword).outcome, ssh::AuthOutcome::Accepted);
  connection->open_shell("xterm-256color", 80, 24);
  return connection;
}

SessionCommand input(const std::string& text) { return {SessionCommand::Data{{text.begin(), text.end()}}}; }

TEST(IoThread, ServicesTheShellAndReportsItsEnd) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  // sshd drops variables a client sends unless AcceptEnv names them; without this line c= would
  // come out empty.
  SshdPeer peer({"AcceptEnv COLORTERM"});
  auto connection = open_shell(peer);
  Reports reports;
  connection->start_io(reports.handlers());

  // The computed value shows the shell's output, not the echo of the typed line.
  ASSERT_TRUE(connection->post(input("echo \"t=$TERM c=$COLORTERM n=$((6*7))\"\n")));
  EXPECT_TRUE(reports.wait_for_output("t=xterm-256color c=truecolor n=42")) << reports.output;

  // Resize takes columns before rows, while stty prints rows first: {123, 45} is read back as "45
  // 123".
  ASSERT_TRUE(connection->post({SessionCommand::Resize{123, 45}}));
  ASSERT_TRUE(connection->post(input("stty size\n")));
  EXPECT_TRUE(reports.wait_for_output("45 123")) << reports.output;

  std::thread::id work_thread;
  std::promise<void> worked;
  ASSERT_TRUE(connection->post({SessionCommand::Run{[&](ssh::SshConnection&) {
    work_thread = std::this_thread::get_id();
    worked.set_value();
  }}}));
  // The work writes work_thread before it fulfils the promise, so once the future is ready the id
  // can be read without a lock.
  ASSERT_EQ(worked.get_future().wait_for(20s), std::future_status::ready);
  {
    std::lock_guard lock(reports.mutex);
    EXPECT_EQ(work_thread, reports.output_thread);
    EXPECT_NE(work_thread, std::this_thread::get_id());
  }

  ASSERT_TRUE(connection->post(input("exit\n")));
  EXPECT_TRUE(reports.wait_for_end());
  // Posting is refused once the end has been reported; before that wait the command could still be
  // queued.
  EXPECT_FALSE(connection->post(input("too late\n")));
  connection->close();
}

TEST(IoThread, CloseEndsTheThreadWithoutReportingAShellEnd) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto connection = open_shell(peer);
  Reports reports;
  connection->start_io(reports.handlers());
  ASSERT_TRUE(connection->post(input("echo ready-$((1+1))\n")));
  // Seeing the computed 2 proves the shell was running, so the missing end report below is due to
  // the close and not to a shell that had yet to start.
  ASSERT_TRUE(reports.wait_for_output("ready-2"));

  connection->close();
  EXPECT_FALSE(connection->post(input("echo after\n")));
  std::lock_guard lock(reports.mutex);
  EXPECT_FALSE(reports.shell_ended);
}

}  // namespace
}  // namespace brinvale

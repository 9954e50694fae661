#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "fake_server.h"
#include "sftp/child_process_transport.h"
#include "sftp/session.h"

namespace brinvale::sftp::client {
namespace {

TEST(DeadSessionTest, AServerThatEndsMakesEveryCallFailAtOnce) {
  auto transport = std::make_unique<ChildProcessTransport>();
  pid_t pid = transport->pid();
  auto started = SftpSession::start(std::move(transport));
  ASSERT_TRUE(started);
  SftpSession& session = *started.value();
  ASSERT_TRUE(session.stat("/"));

  ::kill(pid, SIGKILL);
  // The first call after the kill may still be in flight when the channel closes; it fails
  // with the channel, and from then on the session is dead.
  Result<FileAttrs> during = session.stat("/");
  while (during) during = session.stat("/");
  EXPECT_EQ(during.error().kind, SftpError::Kind::Closed);
  EXPECT_FALSE(session.alive());

  Result<FileAttrs> after = session.stat("/");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, SftpError::Kind::Closed);
  EXPECT_FALSE(after.error().message.empty());
  EXPECT_FALSE(session.mkdir("/tmp/x"));
}

TEST(DeadSessionTest, AServerThatBreaksTheProtocolKillsTheSession) {
  testing::FakeServerScript script;
  script.garbage_paths = {"/bad"};
  script.silent_paths = {"/slow"};
  auto started = SftpSession::start(std::make_unique<testing::FakeServerTransport>(script));
  ASSERT_TRUE(started);
  SftpSession& session = *started.value();
  // A request from another thread, in flight or about to be, fails with the session rather
  // than by its time limit.
  std::optional<SftpError> other;
  std::thread waiting([&] {
    Result<FileAttrs> r = session.stat("/slow");
    if (!r) other = r.error();
  });
  while (session.alive()) {
    Result<FileAttrs> bad = session.stat("/bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, SftpError::Kind::Protocol);
  }
  waiting.join();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, SftpError::Kind::Protocol);
  Result<FileAttrs> after = session.stat("/good");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, SftpError::Kind::Protocol);
}

TEST(DeadSessionTest, AProgramThatIsNoServerFailsTheStart) {
  auto started = SftpSession::start(std::make_unique<ChildProcessTransport>(std::vector<std::string>{"/bin/true"}));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, SftpError::Kind::Closed);
}

}  // namespace
}  // namespace brinvale::sftp::client

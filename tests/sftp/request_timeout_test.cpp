/*
 * Covers requests that get no answer in time, first through a whole session with a fake server and
 * then on the bare engine. The session test waits for a real time limit and shows that the next
 * request still works. The engine test feeds packets by hand, which lets it place a reply after
 * the expiry without any waiting.
 */
#include <gtest/gtest.h>

#include "fake_server.h"
#include "sftp/engine.h"
#include "sftp/session.h"

namespace brinvale::sftp::client {
namespace {

TEST(RequestTimeoutTest, AnUnansweredRequestTimesOutAndTheSessionGoesOn) {
  testing::FakeServerScript script;
  script.content = "12345";
  // The fake server leaves requests for this path unanswered but goes on serving others.
  script.silent_paths = {"/never"};
  SftpSession::Settings settings;
  settings.request_time_limit = std::chrono::milliseconds(200);
  auto started = SftpSession::start(std::make_unique<testing::FakeServerTransport>(script), settings);
  ASSERT_TRUE(started) << started.error().describe();
  SftpSession& session = *started.value();

  Result<FileAttrs> lost = session.stat("/never");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().kind, SftpError::Kind::Timeout);

  Result<FileAttrs> answered = session.stat("/here");
  ASSERT_TRUE(answered) << answered.error().describe();
  EXPECT_EQ(answered.value().size, 5U);
  EXPECT_TRUE(session.alive());
}

TEST(RequestTimeoutTest, AReplyAfterTheTimeLimitIsDroppedWithoutHarm) {
  SftpEngine::Settings settings;
  // With a limit of zero the request is already due when expire() is called with the current time.
  settings.request_time_limit = std::chrono::milliseconds(0);
  SftpEngine engine(settings);
  std::optional<SftpError> first;
  // The callback runs inside expire(). It takes error() without a check, because a timeout is the
  // one outcome possible before a reply is fed.
  std::uint32_t id = engine.remove("/x", [&](Status s) { first = s.error(); });
  engine.expire(SftpEngine::Clock::now());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, SftpError::Kind::Timeout);

  // The engine still remembers the expired id and uses that up on this one reply, which does not
  // reach the callback's request again.
  PacketWriter late(proto::kStatus);
  late.u32(id).u32(proto::kOk).str("").str("");
  engine.feed(std::move(late).finish());
  EXPECT_FALSE(engine.dead());

  // The same id arriving again is no longer one the engine knows.
  PacketWriter again(proto::kStatus);
  again.u32(id).u32(proto::kOk).str("").str("");
  engine.feed(std::move(again).finish());
  // An answer to an unknown id means the two sides no longer agree, and the engine gives up the
  // connection.
  EXPECT_TRUE(engine.dead());
}

}  // namespace
}  // namespace brinvale::sftp::client

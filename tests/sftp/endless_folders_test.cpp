// Folders a server never ends: every READDIR answered with an empty name list, or with one
// more name, and never EOF. A folder read ends at an empty batch, and a read whose waiter
// gave up (its time limit passed, or it was stopped) sends no further READDIR.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "fake_server.h"
#include "sftp/dir_reader.h"
#include "sftp/session.h"

namespace brinvale::sftp::client {
namespace {

using namespace std::chrono_literals;

TEST(EndlessFolderReads, AFolderOfEmptyBatchesReadsAsAnEmptyFolder) {
  testing::FakeServerScript script;
  script.empty_batch_folders = {"/hollow"};
  testing::FakeSession fake = testing::start_fake_session(script);

  std::optional<Result<Listing>> blocking;
  ASSERT_TRUE(testing::ends_within(*fake.server, 3s, [&] { blocking = fake.session->read_dir("/hollow"); }));
  ASSERT_TRUE(*blocking) << blocking->error().describe();
  EXPECT_TRUE(blocking->value().empty());

  std::optional<Awaited<Listing>> waited;
  ASSERT_TRUE(testing::ends_within(*fake.server, 3s, [&] { waited = read_dir_within(*fake.session, "/hollow", 10s, {}); }));
  ASSERT_TRUE(waited->ok()) << (waited->done() ? waited->result->error().describe() : "not done");
  EXPECT_TRUE(waited->result->value().empty());
  EXPECT_TRUE(testing::readdirs_stay_still(*fake.server));
}

TEST(EndlessFolderReads, AReadWhoseWaiterGaveUpSendsNoFurtherReaddir) {
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    bool stop_after_a_while;
    Awaited<Listing>::End end;
  };
  const Case cases[] = {
      {"its time limit passed", 300ms, false, Awaited<Listing>::End::TimedOut},
      {"its stop test answered true", 30s, true, Awaited<Listing>::End::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeServerScript script;
    script.endless_folders = {"/endless"};
    testing::FakeSession fake = testing::start_fake_session(script);
    const auto started = std::chrono::steady_clock::now();
    StopTest stop;
    if (c.stop_after_a_while) stop = [started] { return std::chrono::steady_clock::now() - started > 300ms; };

    std::optional<Awaited<Listing>> waited;
    ASSERT_TRUE(testing::ends_within(*fake.server, 3s,
                                     [&] { waited = read_dir_within(*fake.session, "/endless", c.limit, stop); }));
    EXPECT_EQ(waited->end, c.end);
    EXPECT_GT(fake.server->readdirs(), 1u);  // the folder was being read when the waiter left
    EXPECT_TRUE(testing::readdirs_stay_still(*fake.server));
    // The channel is free for the session's other work.
    Result<FileAttrs> answered = fake.session->stat("/file");
    EXPECT_TRUE(answered) << answered.error().describe();
  }
}

}  // namespace
}  // namespace brinvale::sftp::client

// The upload's close and times go out right behind its last write, with no wait between
// them: against a scripted server that refuses chosen WRITEs, which a real one does not do on
// demand. The server applies what it was sent in order, so a refused write has the times and
// the close behind it: the upload must fail, cut the file back by path and leave no leftover
// with the local file's time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/runtime.h"
#include "app/test_app.h"
#include "fs/sftp_fs.h"
#include "sftp/fake_server.h"
#include "sftp/server_fixture.h"
#include "support/temp_dir.h"
#include "transfer/upload.h"

namespace brinvale::transfer {
namespace {

namespace stdfs = std::filesystem;
using sftp::client::testing::FakeServerScript;
using sftp::client::testing::FakeServerTransport;

constexpr std::uint32_t kLocalTime = 1500000000;

std::vector<std::string> names(const std::vector<FakeServerTransport::Request>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.what);
  return out;
}

TEST(UploadClose, TheCloseAndTheTimesFollowTheLastWriteAndARefusedWriteLeavesNoTimedLeftover) {
  struct Case {
    std::string name;
    std::size_t size;
    std::set<std::uint64_t> refused;
    std::vector<std::string> requests;  // what the server sees, in order
    std::size_t left;                   // the remote file's length afterwards
  };
  const std::vector<Case> cases = {
      {"a small file", 4096, {}, {"OPEN", "WRITE 0", "FSETSTAT times", "CLOSE"}, 4096},
      {"four chunks", 200000, {}, {"OPEN", "WRITE 0", "WRITE 65536", "WRITE 131072", "WRITE 196608", "FSETSTAT times", "CLOSE"}, 200000},
      {"the only write refused", 4096, {0},
       {"OPEN", "WRITE 0 refused", "FSETSTAT times", "CLOSE", "SETSTAT size=0", "SETSTAT times"}, 0},
      {"the last write refused", 200000, {196608},
       {"OPEN", "WRITE 0", "WRITE 65536", "WRITE 131072", "WRITE 196608 refused", "FSETSTAT times", "CLOSE",
        "SETSTAT size=196608", "SETSTAT times"},
       196608},
      {"a middle write refused, later ones written", 200000, {65536},
       {"OPEN", "WRITE 0", "WRITE 65536 refused", "WRITE 131072", "WRITE 196608", "FSETSTAT times", "CLOSE",
        "SETSTAT size=65536", "SETSTAT times"},
       65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir local("upload-close");
    const stdfs::path source = local.path() / "source";
    const std::string content = sftp::client::testing::random_bytes(c.size, 5);
    sftp::client::testing::write_local(source, content);
    const timespec times[2] = {{kLocalTime, 0}, {kLocalTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    FakeServerScript script;
    script.refused_writes = c.refused;
    auto fake = sftp::client::testing::start_fake_session(script);
    FakeServerTransport& server = *fake.server;
    fs::SftpRemoteFs remote(std::shared_ptr<sftp::client::SftpSession>(std::move(fake.session)));
    app::Runtime runtime;
    brinvale::testing::TestApp app(runtime);

    const TransferError answer = upload_file(app, remote, "t1", source.string(), "/up/file", std::nullopt, std::nullopt);

    const auto requests = server.requests();
    EXPECT_EQ(names(requests), c.requests);
    // Everything after the open went out at once: two round trips for a file that fits in
    // one batch of writes.
    ASSERT_GE(requests.size(), 4u);
    EXPECT_GT(requests[1].after_replies, requests[0].after_replies);
    const std::size_t batch_end = c.refused.empty() ? requests.size() : requests.size() - 2;
    for (std::size_t i = 2; i < batch_end; ++i) EXPECT_EQ(requests[i].after_replies, requests[1].after_replies) << i;

    EXPECT_EQ(server.content().size(), c.left);
    EXPECT_TRUE(server.content() == content.substr(0, c.left));
    ASSERT_FALSE(app.events.empty());
    const nlohmann::json& last = app.events.back().second;
    EXPECT_EQ(app.events.back().first, "sftp:progress:t1");
    EXPECT_EQ(last["is_complete"], true);
    EXPECT_EQ(last["bytes_transferred"], c.left);
    if (c.refused.empty()) {
      EXPECT_EQ(answer, std::nullopt);
      EXPECT_EQ(server.mtime(), kLocalTime);
      EXPECT_EQ(last["error"], nullptr);
      EXPECT_EQ(last["total_bytes"], c.left);
    } else {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->rfind("Write error during upload: ", 0), 0u) << *answer;
      EXPECT_EQ(last["error"], *answer);
      EXPECT_EQ(last["total_bytes"], c.size);
      // The leftover has a time, and it is not the local file's.
      ASSERT_TRUE(server.mtime());
      EXPECT_NE(*server.mtime(), kLocalTime);
    }
  }
}

}  // namespace
}  // namespace brinvale::transfer

// The READs of a download whose size is known: against a scripted server that records each
// request and whether it went out before any answer came. A file of the size the look gave
// comes in one round trip of READs: none reads across the size (a short reply would cost a
// round trip more for the rest), one starts at the size to see the end, none beyond it (an
// answer the download would wait for in vain).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime.h"
#include "app/test_app.h"
#include "fs/sftp_fs.h"
#include "sftp/fake_server.h"
#include "sftp/server_fixture.h"
#include "sftp/transfer.h"
#include "support/temp_dir.h"
#include "transfer/download.h"

namespace brinvale::transfer {
namespace {

namespace stdfs = std::filesystem;
using sftp::client::testing::FakeServerScript;
using sftp::client::testing::FakeServerTransport;

struct Read {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t after_replies = 0;
};

std::vector<Read> reads_of(const std::vector<FakeServerTransport::Request>& requests) {
  std::vector<Read> out;
  for (const auto& r : requests) {
    Read read;
    if (std::sscanf(r.what.c_str(), "READ %" SCNu64 " %" SCNu64, &read.offset, &read.length) != 2) continue;
    read.after_replies = r.after_replies;
    out.push_back(read);
  }
  return out;
}

TEST(DownloadReads, AFileOfTheExpectedSizeTakesOneRoundTripOfReadsThatStopAtItsSize) {
  struct Case {
    std::string name;
    std::size_t size;
    std::optional<std::uint64_t> given;  // the caller's size, as a crawl gives it
  };
  const std::vector<Case> cases = {
      {"an empty file", 0, 0},
      {"a file under 4 KiB", 100, 100},
      {"4 KiB", 4096, 4096},
      {"no size given: the look's", 5000, std::nullopt},
      {"a size the caller gave as 0", 7000, 0},
      {"one whole chunk", 262144, 262144},
      {"a part chunk at the end", 600000, 600000},
  };
  std::uint32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir local("download-reads");
    FakeServerScript script;
    script.content = sftp::client::testing::random_bytes(c.size, ++seed);
    auto fake = sftp::client::testing::start_fake_session(script);
    FakeServerTransport& server = *fake.server;
    fs::SftpRemoteFs remote(std::shared_ptr<sftp::client::SftpSession>(std::move(fake.session)));
    app::Runtime runtime;
    brinvale::testing::TestApp app(runtime);
    const stdfs::path target = local.path() / "out";

    const TransferError answer = download_file(app, remote, "/d/file", target.string(), "t1", std::nullopt, c.given);

    ASSERT_EQ(answer, std::nullopt) << *answer;
    EXPECT_TRUE(sftp::client::testing::read_local(target) == script.content);
    ASSERT_FALSE(app.events.empty());
    const nlohmann::json& last = app.events.back().second;
    EXPECT_EQ(last["is_complete"], true);
    EXPECT_EQ(last["bytes_transferred"], c.size);
    EXPECT_EQ(last["error"], nullptr);

    const std::vector<Read> reads = reads_of(server.requests());
    ASSERT_FALSE(reads.empty());
    std::uint64_t covered = 0;
    std::size_t at_end = 0;
    for (const Read& r : reads) {
      // All in one batch: none waited for an answer.
      EXPECT_EQ(r.after_replies, reads.front().after_replies) << r.offset;
      if (r.offset < c.size) {
        EXPECT_EQ(r.offset, covered) << "the reads below the size follow each other";
        EXPECT_LE(r.offset + r.length, c.size) << r.offset << " reads across the size";
        covered = r.offset + r.length;
      } else {
        EXPECT_EQ(r.offset, c.size) << "a read beyond the end";
        ++at_end;
      }
    }
    EXPECT_EQ(covered, c.size);
    EXPECT_EQ(at_end, 1u);
  }
}

// The size is only a plan: a file that turns out longer or shorter than expected (it changed
// since it was looked at) still comes whole, however the server splits and orders its answers.
TEST(DownloadReads, AFileLongerOrShorterThanExpectedIsStillReadToItsEnd) {
  struct Case {
    std::string name;
    std::size_t size;
    std::uint64_t expected;
    bool short_replies;
  };
  const std::vector<Case> cases = {
      {"longer", 100000, 4096, false},
      {"much longer, short replies", 700000, 5000, true},
      {"shorter", 1000, 4096, false},
      {"shorter, short replies", 70000, 300000, true},
      {"empty but expected", 0, 4096, false},
  };
  std::uint32_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServerScript script;
    script.content = sftp::client::testing::random_bytes(c.size, ++seed);
    script.shuffle_replies = true;
    script.seed = seed;
    if (c.short_replies) script.read_size = [](std::uint64_t, std::uint32_t asked) { return asked / 3 + 1; };
    auto fake = sftp::client::testing::start_fake_session(script);
    sftp::client::TransferOptions options;
    options.chunk_size = 4096;
    options.requests_in_flight = 2;
    options.expected_size = c.expected;
    std::string got;
    auto read = sftp::client::download_to(
        *fake.session, "/file",
        [&](std::span<const std::uint8_t> block) {
          got.append(reinterpret_cast<const char*>(block.data()), block.size());
          return sftp::client::Status{};
        },
        options);
    ASSERT_TRUE(read) << read.error().describe();
    EXPECT_EQ(read.value(), c.size);
    EXPECT_TRUE(got == script.content);
  }
}

}  // namespace
}  // namespace brinvale::transfer

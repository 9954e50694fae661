/*
 * Puts a download and a plain session read through a fake server that cuts its replies short and
 * shuffles them. Each case supplies a rule for how many bytes a READ gets, and the client has to
 * ask again for what is lacking and place every piece at its offset. The recorded requests are
 * then checked for gaps, apart from the comparison of the content.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fake_server.h"
#include "server_fixture.h"
#include "sftp/session.h"
#include "sftp/transfer.h"

namespace brinvale::sftp::client {
namespace {

// A server that answers READs with fewer bytes than asked, in shuffled order, delivered in
// uneven fragments: the data must still come out whole and in order.
TEST(ShortReadTest, ShortAndReorderedRepliesStillGiveTheExactFile) {
  struct Case {
    std::string name;
    std::size_t size;
    // Takes the offset and the length asked for, and returns how many bytes the reply carries.
    std::function<std::uint32_t(std::uint64_t, std::uint32_t)> read_size;
  };
  // The second rule turns offset 5000 into 4096 - 904 = 3192 bytes, so a reply ends at 8192. The
  // third stays between 1 and the length asked for, and at offset 0 it gives a single byte.
  const std::vector<Case> cases = {
      {"every reply one byte short", 200000, [](std::uint64_t, std::uint32_t asked) { return asked - 1; }},
      {"replies stop at 4 KiB boundaries", 300001,
       [](std::uint64_t offset, std::uint32_t) { return static_cast<std::uint32_t>(4096 - offset % 4096); }},
      {"sizes that vary with the offset", 777777,
       [](std::uint64_t offset, std::uint32_t asked) { return static_cast<std::uint32_t>(1 + (offset * 7919) % asked); }},
  };
  std::uint32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeServerScript script;
    // The seed is raised first, so the cases run with 1, 2 and 3. The same value drives the
    // shuffling, which makes a failure repeatable.
    script.content = testing::random_bytes(c.size, ++seed);
    script.read_size = c.read_size;
    script.shuffle_replies = true;
    script.seed = seed;
    auto transport = std::make_unique<testing::FakeServerTransport>(script);
    testing::FakeServerTransport* fake = transport.get();
    auto started = SftpSession::start(std::move(transport));
    ASSERT_TRUE(started);
    SftpSession& session = *started.value();

    brinvale::testing::TempDir dir;
    testing::Fd local(::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    TransferOptions options;
    // A fixed chunk of 16 KiB spans four of the 4 KiB blocks, so the second rule takes several
    // replies to fill one.
    options.chunk_size = 16384;
    Result<std::uint64_t> got = download(session, "/file", local.get(), options);
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ(got.value(), c.size);
    EXPECT_TRUE(testing::read_local(dir.path() / "out") == script.content);

    // Every byte was asked for, and no READ overlapped another below the end.
    auto reads = fake->reads();
    // Requests for missing pieces are recorded after later chunks, so the list is brought into
    // file order first.
    std::sort(reads.begin(), reads.end());
    std::uint64_t covered = 0;
    for (const auto& [offset, length] : reads) {
      // Requests at or past the end can only find the end of the file and say nothing about
      // coverage.
      if (offset >= c.size) continue;
      // covered is the end of the gapless stretch so far. After (0, 16384) it is 16384, so a next
      // request at 16384 passes, while one at 20000 would reveal a gap.
      EXPECT_LE(offset, covered);
      covered = std::max<std::uint64_t>(covered, offset + length);
    }
    EXPECT_GE(covered, c.size);

    // The session's read() copes the same way.
    Result<RemoteFile> file = session.open("/file", proto::kOpenRead);
    ASSERT_TRUE(file);
    // Starts off any chunk or block boundary. Even the smallest file has 100000 bytes after this
    // point, so the full length is expected.
    session.seek(file.value(), 1234);
    Result<Bytes> part = session.read(file.value(), 100000);
    ASSERT_TRUE(part);
    EXPECT_TRUE(std::string(part.value().begin(), part.value().end()) == script.content.substr(1234, 100000));
  }
}

}  // namespace
}  // namespace brinvale::sftp::client

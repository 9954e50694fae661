/*
 * Moves whole files in both directions through a real server and compares the bytes at the other
 * end. A shared table of sizes, chunk lengths and request windows feeds the download and the
 * upload test, and further tests cover standard streams, automatic chunk sizes and files that
 * cannot be opened. Local and remote sides lie in the same temporary folder, which lets the tests
 * prepare and check both directly.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "server_fixture.h"
#include "sftp/transfer.h"

namespace brinvale::sftp::client {
namespace {

struct Case {
  std::string name;
  std::size_t size;
  std::uint32_t chunk;      // 0: the automatic choice
  // The largest number of requests that may wait for an answer at one time.
  std::uint32_t in_flight;
};

// The sizes aim at the edges of chunking. 20 MiB in 32 KiB chunks is 640 requests through a window
// of 64. 5 * 32768 + 12345 needs six chunks, fewer than its window of 7, and the last is short. 3
// * 32768 + 1 ends with a chunk of one byte.
std::vector<Case> cases() {
  return {
      {"twenty MiB, automatic chunks", 20U << 20, 0, 64},
      {"twenty MiB, 32 KiB chunks", 20U << 20, 32768, 64},
      {"not a multiple of the chunk", 5 * 32768 + 12345, 32768, 7},
      {"smaller than one chunk", 1000, 0, 64},
      {"one request in flight", 3 * 32768 + 1, 32768, 1},
      {"empty", 0, 0, 64},
  };
}

TEST(TransferTest, DownloadGivesTheRemoteBytesExactly) {
  testing::ServerFixture server;
  int seed = 0;
  // One server and the same two file names serve all cases, so each round must replace what the
  // last one left. O_TRUNC does this for the local file.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string data = testing::random_bytes(c.size, static_cast<std::uint32_t>(++seed));
    testing::write_local(server.dir() / "remote", data);
    testing::Fd local(::open((server.dir() / "local").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    std::vector<std::uint64_t> progress;
    TransferOptions options;
    options.chunk_size = c.chunk;
    options.requests_in_flight = c.in_flight;
    // The callback gets the running total, not the size of a step. The list must therefore be in
    // rising order and end at the file size.
    options.progress = [&](std::uint64_t n) { progress.push_back(n); };
    Result<std::uint64_t> got = download(server.session(), server.path("remote"), local.get(), options);
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ(got.value(), c.size);
    EXPECT_EQ(testing::sha256(testing::read_local(server.dir() / "local")), testing::sha256(data));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // An empty file may finish without any progress call, and back() on an empty list would be
    // undefined.
    if (c.size > 0) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), c.size);
    }
  }
}

TEST(TransferTest, UploadPutsTheLocalBytesExactly) {
  testing::ServerFixture server;
  // Starts at another value than the download test, so the two do not use the same data.
  int seed = 100;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string data = testing::random_bytes(c.size, static_cast<std::uint32_t>(++seed));
    testing::write_local(server.dir() / "local", data);
    // Only the empty case is shorter than this text, so it is the one that shows the remote file
    // being cut to its new length.
    testing::write_local(server.dir() / "remote", "longer old content that must go away entirely");
    testing::Fd local(::open((server.dir() / "local").c_str(), O_RDONLY));
    // Starts at zero so that the empty case passes with or without a progress call.
    std::uint64_t last = 0;
    TransferOptions options;
    options.chunk_size = c.chunk;
    options.requests_in_flight = c.in_flight;
    options.progress = [&](std::uint64_t n) { last = n; };
    Result<std::uint64_t> put = upload(server.session(), local.get(), server.path("remote"), options);
    ASSERT_TRUE(put) << put.error().describe();
    EXPECT_EQ(put.value(), c.size);
    EXPECT_EQ(last, c.size);
    EXPECT_EQ(testing::sha256(testing::read_local(server.dir() / "remote")), testing::sha256(data));
  }
}

TEST(TransferTest, StandardStreamsCarryTheSameBytes) {
  testing::ServerFixture server;
  // 3000007 bytes is no multiple of a 32 KiB chunk, so the stream ends within a chunk.
  const std::string data = testing::random_bytes(3 * 1000 * 1000 + 7, 77);
  std::istringstream in(data);
  Result<std::uint64_t> put = upload(server.session(), in, server.path("s"));
  ASSERT_TRUE(put) << put.error().describe();
  EXPECT_TRUE(testing::read_local(server.dir() / "s") == data);
  std::ostringstream out;
  Result<std::uint64_t> got = download(server.session(), server.path("s"), out);
  ASSERT_TRUE(got) << got.error().describe();
  EXPECT_TRUE(out.str() == data);
}

TEST(TransferTest, TheAutomaticChunkFollowsTheServersLimits) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  // The values below are read from the limits, so the server must have sent them.
  ASSERT_TRUE(s.server_limits());
  const ServerLimits& limits = *s.server_limits();
  EXPECT_EQ(download_chunk(s, {}), std::min<std::uint64_t>(limits.max_read_length, s.max_read_length()));
  EXPECT_LE(download_chunk(s, {}), limits.max_packet_length - 13);
  std::uint32_t up = upload_chunk(s, 4, {});
  EXPECT_LE(up, limits.max_write_length);
  // 21 is the length of a WRITE's fixed fields and 4 the handle length given above. Together with
  // the data they must fit into one packet.
  EXPECT_LE(up + 21 + 4, limits.max_packet_length);
  // The session's own writes keep to 64 KiB packets.
  EXPECT_EQ(s.write_chunk(4), 65536U - 25U - 4U);
}

TEST(TransferTest, MissingRemoteFileAndUnwritableTargetFailWithTheServersStatus) {
  testing::ServerFixture server;
  // The local side cannot fail here, so the error has to come from opening the remote file.
  testing::Fd sink(::open("/dev/null", O_WRONLY));
  Result<std::uint64_t> got = download(server.session(), server.path("absent"), sink.get());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, proto::kNoSuchFile);

  testing::Fd source(::open("/dev/null", O_RDONLY));
  // The folder "absent" does not exist, and creating a file does not create its parent. The empty
  // source leaves no data that could fail first.
  Result<std::uint64_t> put = upload(server.session(), source.get(), server.path("absent/file"));
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().code, proto::kNoSuchFile);
}

}  // namespace
}  // namespace brinvale::sftp::client

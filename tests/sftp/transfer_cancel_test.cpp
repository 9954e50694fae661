/*
 * Cancels a download and an upload partway against a real server. The progress callback stores the
 * number of bytes done and the cancel callback compares it with a threshold, so the stop depends
 * on data moved and not on time. Afterwards the partial file must be a prefix of the source, and
 * the session must still answer a request.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"
#include "sftp/transfer.h"

namespace brinvale::sftp::client {
namespace {

// 8 MiB against a stop at 1 MiB: with 32 KiB chunks that is 256 chunks in all and a cancel after
// 32, which leaves ample room for requests already under way.
constexpr std::size_t kSize = 8U << 20;
constexpr std::uint64_t kStopAfter = 1U << 20;

TEST(TransferCancelTest, ADownloadStopsSoonAfterCancelAndTheSessionGoesOn) {
  testing::ServerFixture server;
  const std::string data = testing::random_bytes(kSize, 5);
  testing::write_local(server.dir() / "remote", data);
  testing::Fd local(::open((server.dir() / "local").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  std::uint64_t seen = 0;
  TransferOptions options;
  options.chunk_size = 32768;
  // Both callbacks refer to the same variable, so it has to outlive the transfer.
  options.progress = [&](std::uint64_t n) { seen = n; };
  options.cancelled = [&] { return seen >= kStopAfter; };
  Result<std::uint64_t> got = download(server.session(), server.path("remote"), local.get(), options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, SftpError::Kind::Cancelled);
  // What was written is a true prefix, and far from the whole file.
  const std::string partial = testing::read_local(server.dir() / "local");
  // Progress counts bytes already written locally, so at least the amount that set off the cancel
  // must be in the file.
  EXPECT_GE(partial.size(), kStopAfter);
  EXPECT_LT(partial.size(), kSize);
  EXPECT_TRUE(partial == data.substr(0, partial.size()));
  // Every request was settled and the handle closed: the session serves the next call.
  EXPECT_TRUE(server.session().stat(server.path("remote")));
}

TEST(TransferCancelTest, AnUploadStopsSoonAfterCancel) {
  testing::ServerFixture server;
  const std::string data = testing::random_bytes(kSize, 6);
  testing::write_local(server.dir() / "local", data);
  testing::Fd local(::open((server.dir() / "local").c_str(), O_RDONLY));
  std::uint64_t seen = 0;
  TransferOptions options;
  options.chunk_size = 32768;
  options.progress = [&](std::uint64_t n) { seen = n; };
  options.cancelled = [&] { return seen >= kStopAfter; };
  Result<std::uint64_t> put = upload(server.session(), local.get(), server.path("remote"), options);
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().kind, SftpError::Kind::Cancelled);
  const std::string partial = testing::read_local(server.dir() / "remote");
  EXPECT_LT(partial.size(), kSize);
  // Chunks are sent side by side, yet no hole may remain in the remote file. An empty file would
  // also count as a prefix here.
  EXPECT_TRUE(partial == data.substr(0, partial.size()));
  // Shows that the session is still in step with the server after the cancelled requests.
  EXPECT_TRUE(server.session().stat(server.path("remote")));
}

}  // namespace
}  // namespace brinvale::sftp::client

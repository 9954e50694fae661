// Whole files through our SFTP client over an "sftp" subsystem channel of an SSH connection
// arrive intact both ways, while the terminal on the same connection keeps working.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

#include "sftp/session.h"
#include "sftp/transfer.h"
#include "ssh/session.h"
#include "ssh/sftp_peer_session.h"
#include "support/run_process.h"
#include "support/ssh_peers.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using testing::SshdPeer;

void write_random_file(const stdfs::path& path, std::size_t size) {
  std::mt19937_64 rng(20260311);
  std::vector<std::uint64_t> words(size / 8 + 1);
  for (auto& w : words) w = rng();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

std::string sha256_of(const stdfs::path& path) {
  auto result = testing::run_checked({"/usr/bin/sha256sum", path.string()});
  return result.out.substr(0, 64);
}

// A random file of `size` bytes that the login user may read.
stdfs::path readable_random_file(const stdfs::path& dir, std::size_t size) {
  const stdfs::path source = dir / "source.bin";
  write_random_file(source, size);
  stdfs::permissions(source, stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read | stdfs::perms::others_read);
  return source;
}

// Downloads `source` into `target` over the session.
sftp::client::Result<std::uint64_t> download_file(sftp::client::SftpSession& sftp, const stdfs::path& source,
                                                  const stdfs::path& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return sftp::client::SftpError::of(sftp::client::SftpError::Kind::Local, "cannot create the target");
  auto got = sftp::client::download(sftp, source.string(), fd);
  ::close(fd);
  return got;
}

TEST(SftpChannelTransfer, TwentyMebibytesGoBothWaysIntact) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto session = testing::sftp_peer_session(peer, "transfer-session");
  ASSERT_NE(session, nullptr);
  testing::TempDir dir("brinvale-sftp-ssh");
  stdfs::permissions(dir.path(), stdfs::perms::all);  // the login user reads and writes here
  constexpr std::size_t kSize = 20u << 20;
  // Not a multiple of any request size: the last request is short.
  const std::size_t size = kSize + 12345;
  const stdfs::path source = readable_random_file(dir.path(), size);
  const std::string expected = sha256_of(source);
  ASSERT_EQ(expected.size(), 64u);

  auto sftp = session->get_transfer_sftp();
  ASSERT_TRUE(sftp->alive());

  const stdfs::path downloaded = dir.path() / "downloaded.bin";
  auto got = download_file(*sftp, source, downloaded);
  ASSERT_TRUE(got) << got.error().describe();
  EXPECT_EQ(got.value(), size);
  EXPECT_EQ(sha256_of(downloaded), expected);

  const stdfs::path uploaded = dir.path() / "uploaded.bin";
  int fd = ::open(source.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto put = sftp::client::upload(*sftp, fd, uploaded.string());
  ::close(fd);
  ASSERT_TRUE(put) << put.error().describe();
  EXPECT_EQ(put.value(), size);
  EXPECT_EQ(stdfs::file_size(uploaded), size);
  EXPECT_EQ(sha256_of(uploaded), expected);

  // The shell channel beside it still takes input.
  EXPECT_FALSE(session->send_stdin({'t', 'r', 'u', 'e', '\n'}).has_value());
  sftp.reset();
  session->close();
}

// The largest window adjustment the server logged (LogLevel DEBUG2: "rcvd adjust N").
std::uint64_t largest_window_adjust(const std::string& log) {
  const std::string needle = ": rcvd adjust ";
  std::uint64_t largest = 0;
  for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    largest = std::max<std::uint64_t>(largest, std::stoull(log.substr(at + needle.size())));
  }
  return largest;
}

// A download over a long round trip moves at most one receive window per round trip: the
// channel lets the server send 8 MiB ahead (in adjustments of at least half of it), not the
// 1.28 MB that libssh keeps by itself.
TEST(SftpChannelTransfer, TheServerMaySendMebibytesAhead) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer({"Match User " + std::string(SshdPeer::kUser), "  LogLevel DEBUG2"});
  auto session = testing::sftp_peer_session(peer, "window-session");
  ASSERT_NE(session, nullptr);
  testing::TempDir dir("brinvale-sftp-window");
  stdfs::permissions(dir.path(), stdfs::perms::all);
  const std::size_t size = 24u << 20;
  const stdfs::path source = readable_random_file(dir.path(), size);

  auto sftp = session->get_transfer_sftp();
  ASSERT_TRUE(sftp->alive());
  const stdfs::path downloaded = dir.path() / "downloaded.bin";
  auto got = download_file(*sftp, source, downloaded);
  ASSERT_TRUE(got) << got.error().describe();
  EXPECT_EQ(sha256_of(downloaded), sha256_of(source));

  const std::string log = peer.log();
  ASSERT_NE(log.find(": rcvd adjust "), std::string::npos) << "the server logged no window adjustment";
  EXPECT_GE(largest_window_adjust(log), 4u << 20);
  sftp.reset();
  session->close();
}

}  // namespace
}  // namespace brinvale

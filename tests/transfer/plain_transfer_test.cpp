// The plain upload and download (no progress, no conflict action) over an SFTP channel of a
// session on the private sshd: folders made on the way, empty files, and their error texts.
#include <gtest/gtest.h>

#include "commands/transfer_fixture.h"
#include "fs/sftp_fs.h"
#include "transfer/download.h"
#include "transfer/upload.h"
#include "ssh/sftp_peer_session.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using testing::file_contents;
using testing::SshdPeer;

TEST(PlainTransfer, UploadsAndDownloadsMakingFoldersOnTheWay) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto session = testing::sftp_peer_session(peer, "plain");
  ASSERT_NE(session, nullptr);
  std::shared_ptr<fs::RemoteFs> sftp = std::make_shared<fs::SftpRemoteFs>(session->get_sftp());
  testing::TempDir remote("plain-remote");
  testing::TempDir local("plain-local");
  stdfs::permissions(remote.path(), stdfs::perms::all);

  const std::string bytes = testing::random_bytes(300001);
  testing::write_file(local.path() / "a.bin", bytes);
  const stdfs::path up = remote.path() / "x" / "y" / "a.bin";
  EXPECT_EQ(transfer::upload_local_to_remote_file(*sftp, (local.path() / "a.bin").string(), up.string()), std::nullopt);
  EXPECT_TRUE(file_contents(up) == bytes);

  // An empty file empties the remote one.
  testing::write_file(local.path() / "empty.bin", "");
  EXPECT_EQ(transfer::upload_local_to_remote_file(*sftp, (local.path() / "empty.bin").string(), up.string()), std::nullopt);
  EXPECT_EQ(stdfs::file_size(up), 0u);

  const stdfs::path down = local.path() / "p" / "q" / "b.bin";
  testing::write_file(remote.path() / "b.bin", bytes);
  EXPECT_EQ(transfer::download_remote_to_local_file(*sftp, (remote.path() / "b.bin").string(), down.string()), std::nullopt);
  EXPECT_TRUE(file_contents(down) == bytes);

  // A tilde is an ordinary folder name here.
  auto missing = transfer::upload_local_to_remote_file(*sftp, "~/nothing.bin", up.string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->rfind("Failed to open local file '~/nothing.bin': ", 0), 0u) << *missing;
  auto absent = transfer::download_remote_to_local_file(*sftp, (remote.path() / "none").string(), down.string());
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->rfind("Failed to open remote file '" + (remote.path() / "none").string() + "': ", 0), 0u) << *absent;
  EXPECT_TRUE(file_contents(down) == bytes);  // untouched

  // A folder the login user may not write in: both open errors are named.
  stdfs::create_directories(remote.path() / "closed");
  stdfs::permissions(remote.path() / "closed", stdfs::perms::owner_all);
  auto refused = transfer::upload_local_to_remote_file(*sftp, (local.path() / "a.bin").string(),
                                                   (remote.path() / "closed" / "deeper" / "a.bin").string());
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("(initial error: SFTP status 3 (Permission denied)): SFTP status 3 (Permission denied)"),
            std::string::npos)
      << *refused;
  sftp.reset();
  session->close();
}

}  // namespace
}  // namespace brinvale

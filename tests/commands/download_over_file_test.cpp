// A download over a local file that is there: the old file stays as it was until the new one
// is whole, through a full disk and a cancellation alike, and is then replaced with its mode,
// the link that names it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/transfer_fixture.h"
#include "support/small_disk.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::names_in;
using testing::PeerKind;
using testing::random_bytes;

using DownloadOverFile = testing::TransferFixture;

// GoogleTest runs both tests below once for each peer kind that all_peers() returns, so expected
// results that differ between servers have to be chosen through GetParam().
INSTANTIATE_TEST_SUITE_P(Peers, DownloadOverFile,
                         ::testing::ValuesIn(testing::all_peers()),
                         testing::PeerName());

TEST_P(DownloadOverFile, AFailedOrCancelledDownloadLeavesTheFileItWasToReplace) {
  // 1 << 20 is 1,048,576 bytes: room for the old file's 102,400, but not for the 4,194,304 of the
  // new one, so the write has to fail partway.
  testing::SmallDisk disk(1 << 20);
  // The skip returns from the whole test, so without the mount the cancellation case does not run
  // either.
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string old_bytes = random_bytes(100 * 1024, 1);
  struct Case {
    const char* name;
    stdfs::path folder;
    bool cancel;
    std::string error;
  };
  // Running out of space is worded differently for sshd than for the three FTP peers; the text for
  // a cancellation is the same for all.
  const std::vector<Case> cases = {
      {"the disk fills up", disk.path(), false,
       testing::expected(GetParam(), testing::PeerTexts{
                                         {PeerKind::Sshd, "Write error during download: No space left on device (os error 28)"},
                                         {PeerKind::VsftpdPlain, "Failed to write to local file: No space left on device (os error 28)"},
                                         {PeerKind::VsftpdTls, "Failed to write to local file: No space left on device (os error 28)"},
                                         {PeerKind::Pyftpd, "Failed to write to local file: No space left on device (os error 28)"}})},
      {"the transfer is cancelled", local_.path(), true, "Transfer cancelled by user"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "dl-over-" + std::to_string(++n);
    const stdfs::path target = c.folder / "kept.bin";
    testing::write_file(target, old_bytes);
    const stdfs::path source = remote("source-" + std::to_string(n) + ".bin");
    if (c.cancel) {
      // 512 MiB gives the cancel time to land while data is still moving, and a sparse file takes
      // up hardly any disk.
      testing::make_sparse(source, std::uint64_t{512} << 20);
    } else {
      put(source, random_bytes(4 << 20, 2));
    }
    const json args = {{"sessionId", session_}, {"transferId", id}, {"remotePath", on_server(source)},
                       {"localPath", target.string()}, {"conflictAction", "overwrite"}};
    const json answer = c.cancel ? testing::cancel_at_first_event(*bridge_, "sftp_download", args, id)
                                 : bridge_->call("sftp_download", args);
    EXPECT_EQ(without_id(answer), json({{"error", c.error}}));
    // Comparing inside EXPECT_TRUE keeps a failure from printing 100 KiB of random bytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(file_contents(target) == old_bytes) << "the old file was changed";
    // The exact list also catches a partial or temporary file left beside the target.
    EXPECT_EQ(names_in(c.folder), std::vector<std::string>{"kept.bin"});
    stdfs::remove(target);
  }
}

TEST_P(DownloadOverFile, AWholeDownloadReplacesTheFileWithItsModeAndKeepsTheLinkToIt) {
  const std::string bytes = random_bytes(300 * 1024, 3);
  put(remote("new.bin"), bytes);
  testing::set_mtime(remote("new.bin"), 1600000000);
  testing::write_file(local("file.bin"), "old");
  // This is mode 0640, which a file newly created under the common umask of 022 would not have
  // (0644), so a lost mode shows.
  stdfs::permissions(local("file.bin"), stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  stdfs::create_symlink(local("file.bin"), local("link.bin"));

  // The destination is the link, yet the new bytes are looked for in file.bin; a rename over
  // link.bin itself would turn it into a regular file and leave "old" behind it.
  EXPECT_EQ(without_id(download("dl-whole", remote("new.bin"), local("link.bin"))), ok());
  EXPECT_TRUE(stdfs::is_symlink(local("link.bin")));
  EXPECT_TRUE(file_contents(local("file.bin")) == bytes);
  EXPECT_EQ(stdfs::status(local("file.bin")).permissions(),
            stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read);
  if (!peer_->is_ftp()) {  // FTP lists no times
    EXPECT_EQ(testing::mtime_of(local("file.bin")), 1600000000);
  }
  EXPECT_EQ(names_in(local_.path()), (std::vector<std::string>{"file.bin", "link.bin"}));
}

}  // namespace
}  // namespace brinvale

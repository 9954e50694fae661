// Named pipes where the commands read or write a file, through the bridge against each test
// server: opening one waits until a process opens its other end (on sshd, sftp-server would
// wait there with every later request of its channel). Each is refused at once, and
// the session goes on answering. Every answer is awaited for a bounded time only.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/transfer_fixture.h"
#include "support/peer_capabilities.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::NamedPipe;
using testing::PeerKind;
using testing::PeerTexts;

class SftpPipes : public testing::TransferFixture {
 protected:
  json answer_soon(const std::string& cmd, json args) {
    args["sessionId"] = session_;
    return without_id(bridge_->answer(bridge_->send(cmd, args), std::chrono::seconds(10)));
  }
  static json error(const std::string& text) { return {{"error", text}}; }
};

INSTANTIATE_TEST_SUITE_P(Peers, SftpPipes, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

TEST_P(SftpPipes, RemotePipesAreRefusedAndTheSessionGoesOn) {
  if (testing::lacks(GetParam(), testing::Capability::RemotePipes)) return;
  const NamedPipe pipe(remote("pipe"));
  ASSERT_TRUE(pipe.made());
  stdfs::create_symlink(pipe.path(), remote("link"));  // reading follows the link
  for (const std::string& path : {on_server(pipe.path()), on_server(remote("link"))}) {
    SCOPED_TRACE(path);
    // SFTP looks before it opens; vsftpd refuses to open what is not a plain file.
    auto refused = [&](const std::string& ftp_text) {
      return error(testing::expected(GetParam(), PeerTexts{{PeerKind::Sshd, "Failed to open remote file '" + path + "': not a regular file"},
                                                          {PeerKind::VsftpdPlain, ftp_text},
                                                          {PeerKind::VsftpdTls, ftp_text}}));
    };
    const std::string retrieve = "Failed to retrieve file '" + path + "': [550] Failed to open file.";
    EXPECT_EQ(answer_soon("sftp_read_file_text", {{"path", path}}), refused(retrieve));
    EXPECT_EQ(answer_soon("sftp_read_file_binary", {{"path", path}}), refused(retrieve));
    EXPECT_EQ(answer_soon("sftp_calculate_remote_checksum", {{"path", path}, {"algorithm", "sha256"}}),
              refused(retrieve));
    EXPECT_EQ(answer_soon("sftp_download",
                          {{"transferId", "dl-pipe"}, {"remotePath", path}, {"localPath", local("out").string()}}),
              refused("Failed to retrieve file: [550] Failed to open file."));
    EXPECT_FALSE(stdfs::exists(local("out")));
  }
  // The primary channel is free: a listing and the connection check answer at once.
  const json listing = answer_soon("sftp_list_remote", {{"path", on_server(remote_.path())}});
  ASSERT_TRUE(listing.contains("ok")) << listing;
  EXPECT_EQ(listing["ok"][1].size(), 2u) << listing;
  EXPECT_EQ(answer_soon("sftp_ping", json::object()), json({{"ok", true}}));
  EXPECT_EQ(stdfs::symlink_status(pipe.path()).type(), stdfs::file_type::fifo);
}

TEST_P(SftpPipes, APipeInPlaceOfAListedFileIsRefusedOnItsTransferChannelAndTheSessionGoesOn) {
  if (testing::lacks(GetParam(), testing::Capability::SftpTransferChannels)) return;
  // Enough downloads for every transfer channel to have opened and closed files before, so
  // that each sends its first reads together with its look and its OPEN.
  auto download_all = [&](const std::string& round, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string bytes = testing::random_bytes(4096 + static_cast<std::size_t>(i), static_cast<std::uint64_t>(i));
      put(remote(name), bytes);
      const json answer = answer_soon("sftp_download", {{"transferId", round + name},
                                                        {"remotePath", on_server(remote(name))},
                                                        {"localPath", local(round + name).string()},
                                                        {"fileSize", bytes.size()}});
      ASSERT_EQ(answer, ok()) << name;
      EXPECT_TRUE(testing::file_contents(local(round + name)) == bytes) << name;
    }
  };
  download_all("before-", 9);

  // The folder was listed with a file of 12 bytes; a pipe stands there by the time it is fetched.
  put(remote("listed.bin"), "twelve bytes");
  stdfs::remove(remote("listed.bin"));
  const NamedPipe pipe(remote("listed.bin"));
  ASSERT_TRUE(pipe.made());
  const std::string path = on_server(pipe.path());
  EXPECT_EQ(answer_soon("sftp_download", {{"transferId", "dl-listed"},
                                          {"remotePath", path},
                                          {"localPath", local("listed.bin").string()},
                                          {"fileSize", 12}}),
            error("Failed to open remote file '" + path + "': not a regular file"));
  EXPECT_FALSE(stdfs::exists(local("listed.bin")));
  // It went out with its OPEN, which the server is stuck in: that channel was given up.
  const std::string log = testing::file_contents(terminal_->home.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  EXPECT_NE(log.find("A transfer SFTP channel is held by the opening of '" + path + "'"), std::string::npos);

  // Browsing never waited behind that OPEN, and the next transfers find working channels.
  const json listing = answer_soon("sftp_list_remote", {{"path", on_server(remote_.path())}});
  ASSERT_TRUE(listing.contains("ok")) << listing;
  EXPECT_EQ(answer_soon("sftp_ping", json::object()), json({{"ok", true}}));
  download_all("after-", 9);
  put(remote("up.bin"), "");
  testing::write_file(local("up.bin"), "uploaded after the pipe");
  EXPECT_EQ(answer_soon("sftp_upload", {{"transferId", "ul-after"},
                                        {"localPath", local("up.bin").string()},
                                        {"remotePath", on_server(remote("up.bin"))}}),
            ok());
  EXPECT_EQ(testing::file_contents(remote("up.bin")), "uploaded after the pipe");
}

TEST_P(SftpPipes, LocalPipesAreRefusedByTransfers) {
  const NamedPipe pipe(local("pipe"));
  ASSERT_TRUE(pipe.made());
  put(remote("source.bin"), "remote bytes");
  const bool ftp = peer_->is_ftp();
  EXPECT_EQ(answer_soon("sftp_upload",
                        {{"transferId", "ul-pipe"}, {"localPath", pipe.text()}, {"remotePath", on_server(remote("up.bin"))}}),
            error(ftp ? "Failed to open local source file: not a regular file"
                      : "Failed to open local file '" + pipe.text() + "': not a regular file"));
  EXPECT_FALSE(stdfs::exists(remote("up.bin")));
  for (const char* conflict : {"overwrite", "resume"}) {
    SCOPED_TRACE(conflict);
    EXPECT_EQ(answer_soon("sftp_download", {{"transferId", std::string("dl-") + conflict},
                                            {"remotePath", on_server(remote("source.bin"))},
                                            {"localPath", pipe.text()},
                                            {"conflictAction", conflict}}),
              error(ftp ? "Failed to create local destination file: not a regular file"
                        : "Failed to create local file '" + pipe.text() + "': not a regular file"));
  }
  EXPECT_EQ(stdfs::symlink_status(pipe.path()).type(), stdfs::file_type::fifo);
}

}  // namespace
}  // namespace brinvale

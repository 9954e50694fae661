// sftp_transfer_remote_to_remote with an FTP end (vsftpd over plain FTP and explicit FTPS):
// the copy staged through a private local file, byte-equal in each direction, the staging
// file made 0600 in a folder of ours and removed on every outcome, and a staging folder that
// is not ours refused without writing through it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "commands/transfer_fixture.h"
#include "support/run_process.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::PeerKind;

// Adds an SSH session to the FTP session that the base fixture opens, both on the same bridge.
// Both servers reach the files under remote(), so a test can write a source, copy it through the
// bridge and check the result directly on disk. The parameter picks the FTP peer; the SSH end is
// the same in each run.
class FtpRemoteToRemote : public testing::TransferFixture {
 protected:
  void SetUp() override {
    testing::TransferFixture::SetUp();
    // A skip or a fatal failure in the base only returns from the base's SetUp, so it has to be
    // asked for here before bridge_ and terminal_ are used.
    if (IsSkipped() || HasFatalFailure()) return;
    if (auto why = testing::peer_unavailable(PeerKind::Sshd); !why.empty()) GTEST_SKIP() << why;
    ssh_ = std::make_unique<testing::RemotePeer>(PeerKind::Sshd);
    ssh_->prepare_home(terminal_->home.path());
    ssh_session_ = ssh_->connect(*bridge_);
    // An empty id means the connect failed. A fatal failure in SetUp keeps the test body from
    // running, and path_on needs a real id to tell the two sessions apart.
    ASSERT_FALSE(ssh_session_.empty());
  }

  // Each path is spelled for the server of its own session, since the two servers may name the
  // same file differently.
  json args(const std::string& id, const std::string& from, const stdfs::path& src, const std::string& to,
            const stdfs::path& dest) const {
    return {{"srcSessionId", from}, {"destSessionId", to}, {"transferId", id},
            {"srcPath", path_on(from, src)}, {"destPath", path_on(to, dest)}};
  }
  json copy(const std::string& id, const std::string& from, const stdfs::path& src, const std::string& to,
            const stdfs::path& dest) {
    return without_id(bridge_->call("sftp_transfer_remote_to_remote", args(id, from, src, to, dest)));
  }
  // The path as the session's server names it (an unknown session gets the FTP server's form).
  std::string path_on(const std::string& session, const stdfs::path& path) const {
    // Everything but the SSH session counts as FTP, which lets a case pass an id like "nobody" and
    // still get a well-formed path.
    return session == ssh_session_ ? ssh_->server_path(path) : on_server(path);
  }
  stdfs::path staging_folder() const { return terminal_->home.path() / "tmp" / "brinvale_r2r"; }
  // The names of what the staging folder holds.
  std::vector<std::string> staged() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error code takes the failure to open the folder, so a staging folder that does not exist
    // yet gives an empty list, the same as an empty one. Polling can therefore begin before the
    // bridge has made it.
    for (const auto& entry : stdfs::directory_iterator(staging_folder(), ec)) names.push_back(entry.path().filename());
    return names;
  }
  // {bytes, total, speed, complete, error} of each event.
  std::vector<json> brief(const std::string& id) const {
    std::vector<json> out;
    for (const auto& e : progress(id)) {
      // The direction is checked here for each event and left out of the tuple, so the expected
      // lists stay short.
      EXPECT_EQ(e["direction"], "upload");
      out.push_back(json::array(
          {e["bytes_transferred"], e["total_bytes"], e["speed_bytes_per_sec"], e["is_complete"], e["error"]}));
    }
    return out;
  }

  // Made only once SetUp knows that sshd can run, so it stays null in a skipped test.
  std::unique_ptr<testing::RemotePeer> ssh_;
  std::string ssh_session_;
};

INSTANTIATE_TEST_SUITE_P(Peers, FtpRemoteToRemote, ::testing::Values(PeerKind::VsftpdPlain, PeerKind::VsftpdTls),
                         testing::PeerName());

TEST_P(FtpRemoteToRemote, StagedCopiesAreByteEqualAndLeaveNoStagingFile) {
  // 5 MiB and 3 bytes, 5242883 in all, so the last block of a copy in power-of-two blocks is a
  // partial one.
  const std::uint64_t size = (std::uint64_t{5} << 20) + 3;
  const std::string digest = testing::write_random_file(remote("source.bin"), size);
  // The test process owns the file, while the servers read it as their login user.
  stdfs::permissions(remote("source.bin"), stdfs::perms::all);
  struct Case {
    const char* name;
    std::string from;
    std::string src;
    std::string to;
    std::string dest;  // in a folder still to be made
  };
  // The cases form a chain and must keep their order: each copy reads what the one before it
  // wrote. Comparing with the first digest thus also shows that no earlier hop changed a byte.
  const std::vector<Case> cases = {
      {"FTP to SFTP", session_, "source.bin", ssh_session_, "on_ssh/a.bin"},
      {"SFTP to FTP", ssh_session_, "on_ssh/a.bin", session_, "on_ftp/b.bin"},
      {"FTP to FTP", session_, "on_ftp/b.bin", session_, "again/c.bin"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "staged-" + std::to_string(++n);
    ASSERT_EQ(copy(id, c.from, remote(c.src), c.to, remote(c.dest)), ok());
    EXPECT_EQ(testing::sha256_of_file(remote(c.dest)), digest);
    // The first event and the final one after the staging file is gone: nothing of the legs.
    EXPECT_EQ(brief(id), (std::vector<json>{{0, 0, 0, false, nullptr}, {size, size, 0, true, nullptr}}));
    EXPECT_EQ(staged(), std::vector<std::string>{});
  }
  struct stat st {};
  // lstat does not follow links, so a link to a folder would fail the next check. The mask 07777
  // takes in the setuid, setgid and sticky bits, so the mode must be 0700 exactly. The folder
  // itself outlives the copies; only the files in it go.
  ASSERT_EQ(::lstat(staging_folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_P(FtpRemoteToRemote, AFailingLegAnswersItsTextAndLeavesNoStagingFile) {
  put(remote("source.bin"), testing::random_bytes(70000));
  // A path below a regular file cannot be created on either server, which makes the destination
  // leg fail after the source was found.
  put(remote("plain_file"), "a file, not a folder");
  const std::string under_file_ftp = on_server(remote("plain_file/x.bin"));
  const std::string under_file_ssh = ssh_->server_path(remote("plain_file/x.bin"));
  struct Case {
    const char* name;
    std::string from;
    std::string src;
    std::string to;
    std::string dest;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"the FTP source is missing", session_, "missing.bin", ssh_session_, "never.bin",
       "Failed to retrieve file: [550]"},
      {"the SFTP destination cannot be made", session_, "source.bin", ssh_session_, "plain_file/x.bin",
       "Failed to create remote file '" + under_file_ssh + "'"},
      {"the FTP destination cannot be made", ssh_session_, "source.bin", session_, "plain_file/x.bin",
       "Failed to initiate FTP upload for '" + under_file_ftp + "'"},
      {"the destination session is gone", session_, "source.bin", "nobody", "never.bin",
       "Destination session 'nobody' not found"},
      // Told before anything is read: the source is not fetched for a copy that cannot land.
      {"the destination session is gone and the source is missing", session_, "missing.bin", "nobody", "never.bin",
       "Destination session 'nobody' not found"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "fails-" + std::to_string(++n);
    const json answer = copy(id, c.from, remote(c.src), c.to, remote(c.dest));
    ASSERT_TRUE(answer.contains("error")) << answer;
    // rfind at position 0 returns 0 only for a prefix, so the text after the fixed start is left
    // open.
    EXPECT_EQ(answer["error"].get<std::string>().rfind(c.error_start, 0), 0u) << answer;
    // A failed copy sends its opening event and no final one; the failure is told by the answer
    // alone.
    EXPECT_EQ(brief(id), (std::vector<json>{{0, 0, 0, false, nullptr}}));
    EXPECT_EQ(staged(), std::vector<std::string>{});
    EXPECT_FALSE(stdfs::exists(remote("never.bin")));
  }
}

TEST_P(FtpRemoteToRemote, TheStagingFileIsPrivateAndACancelRemovesIt) {
  testing::write_file(remote("big.bin"), "");
  // Growing the file leaves a hole instead of writing 512 MiB. The size keeps the download running
  // long enough for the poll to see the staging file and for the cancel to arrive.
  stdfs::resize_file(remote("big.bin"), std::uintmax_t{512} << 20);
  stdfs::permissions(remote("big.bin"), stdfs::perms::all);
  // Sent without waiting for the answer, which is fetched by this id after the cancel.
  const int call = bridge_->send("sftp_transfer_remote_to_remote",
                                 args("r2r-cancel", session_, remote("big.bin"), ssh_session_, remote("copy.bin")));
  // The staging file, as the download into it runs (no event comes until the copy ends).
  std::vector<std::string> names;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       names.empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    names = staged();
  }
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("brinvale_r2r_", 0), 0u);
  EXPECT_EQ(names[0].size(), std::string("brinvale_r2r_").size() + 36);
  struct stat file {}, folder {};
  // Looked at while the download still writes, so the mode must be right during the copy and not
  // only at its end.
  ASSERT_EQ(::lstat((staging_folder() / names[0]).c_str(), &file), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(file.st_uid, ::geteuid());
  ASSERT_EQ(::lstat(staging_folder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(folder.st_uid, ::geteuid());

  bridge_->call("sftp_cancel_transfer", {{"transferId", "r2r-cancel"}});
  // The folder is checked only after this answer, because the removal has to be finished by the
  // time the copy answers.
  EXPECT_EQ(without_id(bridge_->answer(call)), json({{"error", "Transfer cancelled by user"}}));
  EXPECT_EQ(staged(), std::vector<std::string>{});
  EXPECT_FALSE(stdfs::exists(remote("copy.bin")));
  bridge_->call("sftp_reset_cancel_transfers", json::object());
}

TEST_P(FtpRemoteToRemote, AStagingFolderThatIsNotOursIsNeverWrittenThrough) {
  put(remote("source.bin"), "staged bytes");
  const std::string refusal = "Failed to create local staging folder: '" + staging_folder().string() +
                              "' is not a private folder of this user (a link, not a folder, or another user's)";
  testing::TempDir elsewhere("r2r-elsewhere");
  stdfs::create_directory_symlink(elsewhere.path(), staging_folder());
  EXPECT_EQ(copy("planted-link", session_, remote("source.bin"), ssh_session_, remote("copy.bin")),
            json({{"error", refusal}}));
  EXPECT_TRUE(stdfs::is_empty(elsewhere.path()));

  // remove takes away the link itself and leaves the folder it points to.
  stdfs::remove(staging_folder());
  stdfs::create_directory(staging_folder());
  // The colon with no group after it also sets the user's login group. The folder is now a real
  // one, so only its owner can cause the refusal.
  testing::run_checked({"/bin/chown", std::string(testing::SshdPeer::kUser) + ":", staging_folder().string()});
  EXPECT_EQ(copy("foreign", ssh_session_, remote("source.bin"), session_, remote("copy.bin")),
            json({{"error", refusal}}));
  EXPECT_TRUE(stdfs::is_empty(staging_folder()));
  EXPECT_FALSE(stdfs::exists(remote("copy.bin")));

  // A folder of ours that others may enter is made private, then used.
  stdfs::remove(staging_folder());
  stdfs::create_directory(staging_folder());
  // Opened to 0777; the test process made this folder, so the owner is right and only the mode has
  // to be narrowed.
  stdfs::permissions(staging_folder(), stdfs::perms::all);
  EXPECT_EQ(copy("opened", session_, remote("source.bin"), ssh_session_, remote("copy.bin")), ok());
  EXPECT_EQ(testing::file_contents(remote("copy.bin")), "staged bytes");
  EXPECT_EQ(stdfs::status(staging_folder()).permissions(), stdfs::perms::owner_all);
}

}  // namespace
}  // namespace brinvale

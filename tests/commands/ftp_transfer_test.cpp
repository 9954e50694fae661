// Downloads and uploads on FTP sessions through the bridge: against vsftpd over plain FTP and
// explicit FTPS (TLS session reuse required) for the round trips, the transfer types, the
// folders an upload makes and refusals; against the tests' scripted server for the pool under
// a login limit, short data connections and the reconnect rule. (Conflict actions and
// cancellation are rows of the tables over every kind of peer: sftp_conflict_actions_test.cpp.)
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "commands/scripted_ftp_fixture.h"
#include "commands/transfer_fixture.h"
#include "support/ftp_peers.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::PeerKind;
using testing::random_bytes;

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The TYPE command sent last before `command` (the first one that is exactly it).
std::string type_before(const std::vector<std::string>& commands, const std::string& command) {
  const auto at = std::find(commands.begin(), commands.end(), command);
  EXPECT_NE(at, commands.end()) << command;
  std::string type;
  for (auto it = commands.begin(); it != at; ++it) {
    if (it->rfind("TYPE ", 0) == 0) type = *it;
  }
  return type;
}

std::size_t count_of(const std::vector<std::string>& commands, const std::string& command) {
  return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
}

class FtpTransfer : public testing::TransferFixture {
 protected:
  std::vector<std::string> commands() const { return peer_->vsftpd()->commands(); }
  std::string log_text() const {
    return read_file(terminal_->home.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  }
};

INSTANTIATE_TEST_SUITE_P(Peers, FtpTransfer, ::testing::Values(PeerKind::VsftpdPlain, PeerKind::VsftpdTls),
                         testing::PeerName());

TEST_P(FtpTransfer, BinaryRoundTripsAreByteEqual) {
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{64} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes = random_bytes(size);
    put(local("photo.jpg"), bytes);
    const std::string id = "rt-" + std::to_string(size);
    ASSERT_EQ(without_id(upload(id + "-up", local("photo.jpg"), remote("photo.jpg"))), ok());
    ASSERT_EQ(read_file(remote("photo.jpg")), bytes);
    ASSERT_EQ(without_id(download(id + "-down", remote("photo.jpg"), local("back.jpg"))), ok());
    EXPECT_EQ(read_file(local("back.jpg")), bytes);
    const auto done = progress(id + "-down");
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back()["bytes_transferred"], size);
    EXPECT_EQ(done.back()["total_bytes"], size);
    EXPECT_EQ(done.back()["is_complete"], true);
    EXPECT_EQ(done.back()["error"], nullptr);
    const auto sent = progress(id + "-up");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["total_bytes"], size);
    EXPECT_EQ(sent.back()["error"], nullptr);
  }
}

// 300 MiB each way in binary type, the fixture streamed to disk and compared by digest, so
// that neither the file nor its copies sit in the test's memory.
TEST_P(FtpTransfer, A300MiBRoundTripIsByteEqualInBinaryType) {
  const std::uint64_t size = std::uint64_t{300} << 20;
  const std::string digest = testing::write_random_file(local("big.bin"), size);
  ASSERT_EQ(without_id(upload("big-up", local("big.bin"), remote("big.bin"))), ok());
  EXPECT_EQ(testing::sha256_of_file(remote("big.bin")), digest);
  stdfs::remove(local("big.bin"));
  ASSERT_EQ(without_id(download("big-down", remote("big.bin"), local("back.bin"))), ok());
  EXPECT_EQ(stdfs::file_size(local("back.bin")), size);
  EXPECT_EQ(testing::sha256_of_file(local("back.bin")), digest);
  EXPECT_EQ(type_before(commands(), "STOR " + on_server(remote("big.bin"))), "TYPE I");
  EXPECT_EQ(type_before(commands(), "RETR " + on_server(remote("big.bin"))), "TYPE I");
  for (const std::string id : {"big-up", "big-down"}) {
    SCOPED_TRACE(id);
    const auto events = progress(id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["bytes_transferred"], size);
    EXPECT_EQ(events.back()["total_bytes"], size);
    EXPECT_EQ(events.back()["is_complete"], true);
    EXPECT_EQ(events.back()["error"], nullptr);
  }
}

TEST_P(FtpTransfer, TheTransferTypeFollowsTheModeAndTheFileName) {
  put(local("index.html"), "<html>\n<body>hello</body>\n</html>\n");
  put(local("photo.jpg"), random_bytes(4096));
  put(remote("page.html"), "<p>remote</p>\n");
  put(remote("pic.jpg"), random_bytes(2048));
  put(remote("code.php"), "<?php echo 1; ?>\n");
  put(remote("forced.html"), "<p>forced</p>\n");
  struct Case {
    bool upload;
    std::string name;  // the remote file's name
    json mode;         // ftpTransferMode, null for none
    std::string type;
  };
  const std::vector<Case> cases = {
      {true, "index.html", nullptr, "TYPE A N"}, {true, "photo.jpg", "auto", "TYPE I"},
      {false, "page.html", "xyz", "TYPE A N"},   {false, "pic.jpg", nullptr, "TYPE I"},
      {false, "code.php", nullptr, "TYPE I"},    {false, "forced.html", " Binary ", "TYPE I"},
      {true, "sent.jpg", "TEXT", "TYPE A N"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json extra = json::object();
    if (!c.mode.is_null()) extra["ftpTransferMode"] = c.mode;
    const std::string id = "type-" + std::to_string(++n);
    if (c.upload) {
      const stdfs::path from = local(c.name == "sent.jpg" ? "photo.jpg" : c.name);
      ASSERT_EQ(without_id(upload(id, from, remote(c.name), extra)), ok());
      EXPECT_EQ(read_file(remote(c.name)), read_file(from));
      EXPECT_EQ(type_before(commands(), "STOR " + on_server(remote(c.name))), c.type);
    } else {
      ASSERT_EQ(without_id(download(id, remote(c.name), local(c.name), extra)), ok());
      EXPECT_EQ(read_file(local(c.name)), read_file(remote(c.name)));
      EXPECT_EQ(type_before(commands(), "RETR " + on_server(remote(c.name))), c.type);
    }
  }
}

TEST_P(FtpTransfer, AnUploadIntoMissingFoldersMakesThemAndStoresAgain) {
  put(local("a.txt"), "deep\n");
  const std::string target = on_server(remote("new/deep/a.txt"));
  ASSERT_EQ(without_id(upload("mk", local("a.txt"), remote("new/deep/a.txt"))), ok());
  EXPECT_EQ(read_file(remote("new/deep/a.txt")), "deep\n");
  const auto all = commands();
  const auto first = std::find(all.begin(), all.end(), "STOR " + target);
  ASSERT_NE(first, all.end());
  std::vector<std::string> after;
  for (auto it = first + 1; it != all.end() && it->rfind("STOR", 0) != 0; ++it) {
    if (it->rfind("MKD", 0) == 0) after.push_back(*it);
  }
  // One MKD of the whole parent, refused (its parent is missing too), then each folder from the top.
  std::vector<std::string> expected = {"MKD " + on_server(remote("new/deep"))};
  std::string built;
  for (const auto& piece : stdfs::path(on_server(remote("new/deep")))) {
    if (piece == "/") {
      built = "/";
      continue;
    }
    if (!built.empty() && built.back() != '/') built += '/';
    built += piece.string();
    expected.push_back("MKD " + built);
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(count_of(all, "STOR " + target), 2u);
}

TEST_P(FtpTransfer, ARefusedRetrLeavesTheLocalFileUntouched) {
  put(local("keep.txt"), "mine");
  const json answer = without_id(download("gone", remote("missing.txt"), local("keep.txt")));
  ASSERT_TRUE(answer.contains("error")) << answer;
  EXPECT_EQ(answer["error"].get<std::string>().rfind("Failed to retrieve file: [550]", 0), 0u) << answer;
  EXPECT_EQ(read_file(local("keep.txt")), "mine");
  EXPECT_TRUE(progress("gone").empty());
  // The failure was on a transfer connection: the session's control connection is not replaced.
  EXPECT_EQ(without_id(bridge_->call("sftp_list_remote", {{"sessionId", session_}, {"path", on_server(remote(""))}}))
                .contains("ok"),
            true);
}

TEST_P(FtpTransfer, RemoteToRemoteWithAnSshSessionIsByteEqualBothWays) {
  if (auto why = testing::peer_unavailable(PeerKind::Sshd); !why.empty()) GTEST_SKIP() << why;
  testing::RemotePeer ssh(PeerKind::Sshd);
  ssh.prepare_home(terminal_->home.path());
  const std::string ssh_session = ssh.connect(*bridge_);
  ASSERT_FALSE(ssh_session.empty());
  const std::string bytes = random_bytes((2u << 20) + 3);
  put(remote("from_ftp.bin"), bytes);
  auto copy = [&](const std::string& id, const std::string& from, const stdfs::path& src, const std::string& to,
                  const stdfs::path& dest) {
    return without_id(bridge_->call("sftp_transfer_remote_to_remote", {{"srcSessionId", from},
                                                                       {"destSessionId", to},
                                                                       {"transferId", id},
                                                                       {"srcPath", src.string()},
                                                                       {"destPath", dest.string()}}));
  };
  EXPECT_EQ(copy("f2s", session_, remote("from_ftp.bin"), ssh_session, remote("on_ssh.bin")), ok());
  EXPECT_EQ(read_file(remote("on_ssh.bin")), bytes);
  EXPECT_EQ(copy("s2f", ssh_session, remote("on_ssh.bin"), session_, remote("sub/back_on_ftp.bin")), ok());
  EXPECT_EQ(read_file(remote("sub/back_on_ftp.bin")), bytes);
}

// --- The scripted server ------------------------------------------------------------------

class ScriptedFtpTransfer : public testing::ScriptedFtpSessionTest {
 protected:
  json download(const std::string& id, const std::string& remote, const stdfs::path& to) {
    json answer = bridge_->call("sftp_download",
                                {{"sessionId", session_}, {"transferId", id}, {"remotePath", remote}, {"localPath", to.string()}});
    answer.erase("id");
    return answer;
  }
  // Waits (up to 10 s) until the server logged the line.
  bool server_saw(const std::string& line) const {
    for (int i = 0; i < 500; ++i) {
      const auto all = server_->commands();
      if (std::find(all.begin(), all.end(), line) != all.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // How often `command` came after the first `after`.
  std::size_t count_after(const std::string& after, const std::string& command) const {
    const auto all = server_->commands();
    const auto from = std::find(all.begin(), all.end(), after);
    return static_cast<std::size_t>(std::count(from, all.end(), command));
  }
};

TEST_F(ScriptedFtpTransfer, ADataConnectionEndedWithoutTheClosingReplyFails) {
  open({{"home", "/"}, {"files", {{"/cut.bin", std::string(4096, 'x')}}}, {"short_data", {{"/cut.bin", 1000}}}});
  const json answer = download("cut", "/cut.bin", local_.path() / "cut.bin");
  ASSERT_TRUE(answer.contains("error")) << answer;
  EXPECT_EQ(answer["error"].get<std::string>().rfind("Failed to finalize FTP download: [426]", 0), 0u) << answer;
  EXPECT_FALSE(stdfs::exists(local_.path() / "cut.bin"));

  // Over a file that is there, the file stays as it was and nothing is left beside it.
  testing::write_file(local_.path() / "cut.bin", "the old file");
  const json over = download("cut-over", "/cut.bin", local_.path() / "cut.bin");
  EXPECT_EQ(over["error"].get<std::string>().rfind("Failed to finalize FTP download: [426]", 0), 0u) << over;
  EXPECT_EQ(read_file(local_.path() / "cut.bin"), "the old file");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(local_.path()), stdfs::directory_iterator()), 1);
}

// RETR leaves with its PASV; a server that refuses it closes the passive port at once, so the
// data connection cannot be opened: the refusal is still the answer, and the session goes on.
TEST_F(ScriptedFtpTransfer, ARefusalThatClosesThePassivePortIsTheAnswer) {
  open({{"home", "/"}, {"files", {{"/here.bin", std::string(3000, 'h')}}}, {"refusal_closes_passive", true}});
  const json refused = download("gone", "/missing.bin", local_.path() / "missing.bin");
  ASSERT_TRUE(refused.contains("error")) << refused;
  EXPECT_EQ(refused["error"], "Failed to retrieve file: [550] Failed to open file.") << refused;
  EXPECT_FALSE(stdfs::exists(local_.path() / "missing.bin"));
  EXPECT_EQ(download("here", "/here.bin", local_.path() / "here.bin"), json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(local_.path() / "here.bin"), std::string(3000, 'h'));
}

// Sends `count` downloads of /f0, /f1, ... at once and expects each to arrive whole.
void download_all_at_once(testing::TerminalBridge& bridge, const std::string& session, const stdfs::path& folder,
                          const json& files, int count) {
  std::vector<int> calls;
  for (int i = 0; i < count; ++i) {
    calls.push_back(bridge.send("sftp_download", {{"sessionId", session},
                                                  {"transferId", "par-" + std::to_string(i)},
                                                  {"remotePath", "/f" + std::to_string(i)},
                                                  {"localPath", (folder / std::to_string(i)).string()}}));
  }
  for (int i = 0; i < count; ++i) {
    json answer = bridge.answer(calls[static_cast<std::size_t>(i)]);
    answer.erase("id");
    EXPECT_EQ(answer, json({{"ok", nullptr}})) << i;
    EXPECT_EQ(read_file(folder / std::to_string(i)), files["/f" + std::to_string(i)].get<std::string>()) << i;
  }
}

json numbered_files(int count) {
  json files = json::object();
  for (int i = 0; i < count; ++i) files["/f" + std::to_string(i)] = std::string(200000, static_cast<char>('a' + i));
  return files;
}

TEST_F(ScriptedFtpTransfer, ThirteenParallelDownloadsKeepTwelveConnectionsAndQuitOne) {
  const json files = numbered_files(13);
  // Every RETR waits a second: the 13 transfers hold their connections at the same time.
  open({{"home", "/"}, {"files", files}, {"delay", {{"RETR", 1.0}}}});
  download_all_at_once(*bridge_, session_, local_.path(), files, 13);
  const auto all = server_->commands();
  EXPECT_EQ(std::count(all.begin(), all.end(), "USER brinvale"), 14);  // the control connection and 13
  EXPECT_EQ(std::count(all.begin(), all.end(), "QUIT"), 1);
  // The twelve kept serve the next downloads without a new login.
  download_all_at_once(*bridge_, session_, local_.path(), files, 12);
  const auto later = server_->commands();
  EXPECT_EQ(std::count(later.begin(), later.end(), "USER brinvale"), 14);
}

TEST_F(ScriptedFtpTransfer, WithTwoLoginsEveryParallelTransferCompletes) {
  const json files = numbered_files(4);
  open({{"home", "/"}, {"files", files}, {"max_logins", 2}, {"delay", {{"RETR", 0.3}}}});
  download_all_at_once(*bridge_, session_, local_.path(), files, 4);
  const auto all = server_->commands();
  EXPECT_GE(std::count(all.begin(), all.end(), "# refused"), 1);  // the pool really hit the limit
}

TEST_F(ScriptedFtpTransfer, OnlyAFailureOnTheControlConnectionReconnectsIt) {
  struct Case {
    int max_logins;
    std::size_t logins_after_failure;
  };
  for (const Case c : {Case{1, 1}, Case{2, 0}}) {
    SCOPED_TRACE(c.max_logins);
    open({{"home", "/"},
          {"files", {{"/a", "abc"}}},
          {"max_logins", c.max_logins},
          {"fail_once", {{"verb", "RETR"}, {"reply", "421 Timeout."}, {"close", true}}}});
    const json answer = download("ctl", "/a", local_.path() / "a");
    ASSERT_TRUE(answer.contains("error")) << answer;
    EXPECT_EQ(answer["error"], "Failed to retrieve file: [421] Timeout.");
    EXPECT_FALSE(stdfs::exists(local_.path() / "a"));
    EXPECT_EQ(count_after("RETR /a", "USER brinvale"), c.logins_after_failure);
    bridge_.reset();
    process_.reset();
  }
}

TEST_F(ScriptedFtpTransfer, ARelativePathIsReadFromTheLoginFolderWhereverTheBrowserWent) {
  // One login only: the download runs on the control connection, which the listing moved to /w.
  open({{"home", "/home"},
        {"dirs", {{"/home", json::array()}, {"/w", {"-rw-r--r-- 1 u g 1 Jan 01 12:00 a"}}}},
        {"files", {{"/home/a", "home"}, {"/w/a", "w"}}},
        {"max_logins", 1}});
  const json listed = bridge_->call("sftp_list_remote", {{"sessionId", session_}, {"path", "/w"}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  EXPECT_EQ(download("rel", "a", local_.path() / "a"), json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(local_.path() / "a"), "home");
}

// With one login an upload holds the control connection: the look at its folder for names
// shown alike (a name with U+FFFD in it) goes there too, not behind the lock the upload holds.
TEST_F(ScriptedFtpTransfer, AnUploadOnTheControlConnectionListsItsFolderThere) {
  open({{"home", "/home"},
        {"dirs", {{"/home", json::array()}, {"/w", {"-rw-r--r-- 1 u g 1 Jan 01 12:00 a"}}}},
        {"files", {{"/home/a", "home"}, {"/w/a", "w"}}},
        {"max_logins", 1}});
  ASSERT_TRUE(bridge_->call("sftp_list_remote", {{"sessionId", session_}, {"path", "/w"}}).contains("ok"));
  testing::write_file(local_.path() / "up.bin", "uploaded");
  json answer = bridge_->call("sftp_upload", {{"sessionId", session_},
                                              {"transferId", "up-ctl"},
                                              {"localPath", (local_.path() / "up.bin").string()},
                                              {"remotePath", "/w/up\xEF\xBF\xBD.bin"}});
  answer.erase("id");
  EXPECT_EQ(answer, json({{"ok", nullptr}}));
  EXPECT_TRUE(server_saw("LIST"));
  EXPECT_EQ(download("back", "/w/up\xEF\xBF\xBD.bin", local_.path() / "back.bin"), json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(local_.path() / "back.bin"), "uploaded");
  EXPECT_EQ(download("rel", "a", local_.path() / "a"), json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(local_.path() / "a"), "home");
  const auto all = server_->commands();
  EXPECT_EQ(std::count(all.begin(), all.end(), "USER brinvale"), 1);
}

TEST_F(ScriptedFtpTransfer, ACancelledWaiterNeitherTakesNorReconnectsTheControlConnection) {
  open({{"home", "/"}, {"files", numbered_files(2)}, {"max_logins", 2}, {"delay", {{"RETR", 2.0}}}});
  const int first = bridge_->send("sftp_download", {{"sessionId", session_}, {"transferId", "busy"},
                                                    {"remotePath", "/f0"}, {"localPath", (local_.path() / "0").string()}});
  // The second finds no connection (the server's limit) and waits for the first one's.
  ASSERT_TRUE(server_saw("RETR /f0"));  // the first holds its connection for 2 s from here
  const int second = bridge_->send("sftp_download", {{"sessionId", session_}, {"transferId", "waiter"},
                                                     {"remotePath", "/f1"}, {"localPath", (local_.path() / "1").string()}});
  ASSERT_TRUE(server_saw("# refused"));
  bridge_->call("sftp_cancel_transfer", {{"transferId", "waiter"}});
  json answer = bridge_->answer(second);
  answer.erase("id");
  EXPECT_EQ(answer, json({{"error", "Transfer cancelled by user"}}));
  answer = bridge_->answer(first);
  answer.erase("id");
  EXPECT_EQ(answer, json({{"ok", nullptr}}));
  const auto all = server_->commands();
  // The waiter's one try for a connection of its own, and no reconnect of the control connection.
  EXPECT_EQ(std::count(all.begin(), all.end(), "# refused"), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "USER brinvale"), 2);
  EXPECT_EQ(std::count(all.begin(), all.end(), "RETR /f1"), 0);
  EXPECT_FALSE(stdfs::exists(local_.path() / "1"));
}


// --- What a hostile or odd server cannot make a transfer do ---------------------------------

TEST_F(ScriptedFtpTransfer, ADownloadShorterThanTheAnnouncedSizeFailsAndLeavesNoFile) {
  open({{"home", "/"}, {"files", {{"/half.bin", std::string(200000, 'h')}}}, {"sizes", {{"/half.bin", 400000}}}});
  const json answer = download("half", "/half.bin", local_.path() / "half.bin");
  ASSERT_TRUE(answer.contains("error")) << answer;
  EXPECT_EQ(answer["error"], "Failed to finalize FTP download: the server sent 200000 of 400000 bytes");
  EXPECT_FALSE(stdfs::exists(local_.path() / "half.bin"));
  // Nor does it replace a file that stood there.
  testing::write_file(local_.path() / "half.bin", "old");
  EXPECT_TRUE(download("half-again", "/half.bin", local_.path() / "half.bin").contains("error"));
  EXPECT_EQ(read_file(local_.path() / "half.bin"), "old");
}

TEST_F(ScriptedFtpTransfer, ACancelEndsADownloadThatWaitsForAStalledServer) {
  open({{"home", "/"}, {"files", {{"/stall.bin", std::string(300000, 's')}}}, {"stall_data", {{"/stall.bin", 100000}}}});
  const int call = bridge_->send("sftp_download", {{"sessionId", session_},
                                                   {"transferId", "stalled"},
                                                   {"remotePath", "/stall.bin"},
                                                   {"localPath", (local_.path() / "stall.bin").string()}});
  ASSERT_TRUE(server_saw("# stalled"));
  // The download reads on; the cancel must not wait for the 30 s read limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bridge_->call("sftp_cancel_transfer", {{"transferId", "stalled"}});
  json answer = bridge_->answer(call, std::chrono::seconds(5));
  answer.erase("id");
  EXPECT_EQ(answer, json({{"error", "Transfer cancelled by user"}}));
  EXPECT_FALSE(stdfs::exists(local_.path() / "stall.bin"));
  bridge_->call("sftp_reset_cancel_transfers", json::object());
}

// "skip" keeps a file the server would not say anything about: a refused SIZE is no absence.
TEST_F(ScriptedFtpTransfer, SkipNeverWritesOverAFileTheServerWouldNotMeasure) {
  open({{"home", "/"}, {"files", {{"/there.txt", "theirs"}}}, {"refuse", {{"SIZE", "502 SIZE not implemented."}}}});
  testing::write_file(local_.path() / "mine.txt", "mine");
  json answer = bridge_->call("sftp_upload", {{"sessionId", session_},
                                              {"transferId", "skip-up"},
                                              {"localPath", (local_.path() / "mine.txt").string()},
                                              {"remotePath", "/there.txt"},
                                              {"conflictAction", "skip"}});
  answer.erase("id");
  EXPECT_EQ(answer, json({{"error", "Could not check whether '/there.txt' exists: [502] SIZE not implemented."}}));
  json checked = bridge_->call("sftp_check_conflict", {{"sessionId", session_}, {"path", "/there.txt"}, {"isRemote", true}});
  checked.erase("id");
  EXPECT_EQ(checked, json({{"error", "Could not check whether '/there.txt' exists: [502] SIZE not implemented."}}));
  for (const auto& command : server_->commands()) EXPECT_NE(command.rfind("STOR", 0), 0u) << command;
}

// A reply code and the words of a file name are not a lost connection.
TEST_F(ScriptedFtpTransfer, ARefusalNamingATimeoutFileIsAnsweredWithoutReconnecting) {
  open({{"home", "/"}, {"refuse", {{"RETR", "550 timeout.log: connection closed for this file."}}}});
  json read = bridge_->call("sftp_read_file_text", {{"sessionId", session_}, {"path", "/timeout.log"}});
  read.erase("id");
  EXPECT_EQ(read, json({{"error", "Failed to retrieve file '/timeout.log': [550] timeout.log: connection closed for "
                                  "this file."}}));
  const auto all = server_->commands();
  EXPECT_EQ(std::count(all.begin(), all.end(), "USER brinvale"), 1) << "a reconnect";
}


// A deletion holds the control connection while it walks; a cancel answers at once and the
// walk sends nothing more, and a file removal the server does not answer ends at its limit.
TEST_F(ScriptedFtpTransfer, ACancelStopsAnFtpDeletionWhileTheServerIsSlow) {
  open({{"home", "/"},
        {"dirs", {{"/", {"drwxr-xr-x 2 u g 0 Jan 01 12:00 t"}}, {"/t", {"-rw-r--r-- 1 u g 1 Jan 01 12:00 f"}}}},
        {"files", {{"/t/f", "x"}}},
        {"delay", {{"LIST", 3}}}});
  const int call = bridge_->send("sftp_remove_remote_dir", {{"sessionId", session_}, {"path", "/t"}, {"deletionId", "del-slow"}});
  ASSERT_TRUE(server_saw("LIST"));
  bridge_->call("sftp_cancel_transfer", {{"transferId", "del-slow"}});
  json answer = bridge_->answer(call, std::chrono::seconds(2));
  answer.erase("id");
  EXPECT_EQ(answer, json({{"error", "Deletion cancelled by user"}}));
  // Once the walk let go of the control connection, nothing was removed after the cancel.
  EXPECT_TRUE(bridge_->call("sftp_list_remote", {{"sessionId", session_}, {"path", "/"}}).contains("ok"));
  const auto all = server_->commands();
  EXPECT_EQ(std::count(all.begin(), all.end(), "DELE /t/f"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "RMD /t"), 1);
  bridge_->call("sftp_reset_cancel_transfers", json::object());

  open({{"home", "/"}, {"files", {{"/f", "x"}}}, {"delay", {{"DELE", 17}}}});
  json removed = bridge_->call("sftp_remove_remote_file", {{"sessionId", session_}, {"path", "/f"}});
  removed.erase("id");
  EXPECT_EQ(removed, json({{"error", "FTP remove_file timed out after 15s for '/f'"}}));
}

}  // namespace
}  // namespace brinvale

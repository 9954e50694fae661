// The FTP client against vsftpd (plain and explicit FTPS with TLS session reuse required) and
// against the tests' scripted server for the odd replies.
#include "ftp/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/remote_bridge.h"
#include "support/ftp_peers.h"
#include "support/ssh_peers.h"
#include "support/temp_dir.h"

namespace brinvale::ftp {
namespace {

namespace stdfs = std::filesystem;
using testing::ScriptedFtpServer;
using testing::VsftpdPeer;

std::string read_all(DataStream& stream) {
  std::string all;
  std::uint8_t chunk[7000];
  // A read of zero bytes is the end of the data. That alone does not prove a whole file: the
  // caller still has to call finish() to learn how the transfer ended.
  for (std::size_t n; (n = stream.read(chunk)) > 0;) all.append(reinterpret_cast<const char*>(chunk), n);
  return all;
}

void write_all(DataStream& stream, const std::string& text) {
  // Only sends the bytes; the upload is complete once the caller has called finish().
  stream.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// The suites' user on the vsftpd, over FTPS when `secure`.
FtpSettings login_to(const VsftpdPeer& peer, bool secure) {
  FtpSettings s;
  s.host = "127.0.0.1";
  s.port = peer.port();
  s.username = testing::SshdPeer::kUser;
  s.password = testing::SshdPeer::kPassword;
  s.secure = secure;
  return s;
}

class VsftpdClientTest : public ::testing::TestWithParam<bool> {
 protected:
  // A skip here also keeps the test body from running, so no test meets a null peer_. The folder
  // is handed over because the server's user has to create files in it.
  void SetUp() override {
    if (auto why = testing::ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
    peer_ = std::make_unique<VsftpdPeer>();
    testing::give_to_server_user(dir_.path());
  }

  FtpSettings settings() const {
    FtpSettings s = login_to(*peer_, GetParam());
    // Trusts the peer's own certificate, so the TLS runs pass with verification left on.
    s.extra_ca_file = peer_->certificate().string();
    return s;
  }

  std::unique_ptr<VsftpdPeer> peer_;
  testing::TempDir dir_{"ftp-client"};
};

// The parameter is FtpSettings::secure, and the generator makes the test names end in Plain or
// Tls.
INSTANTIATE_TEST_SUITE_P(Vsftpd, VsftpdClientTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? std::string("Tls") : std::string("Plain"); });

TEST_P(VsftpdClientTest, WorksOnFilesAndFoldersOverManyDataConnections) {
  std::string home;
  auto client = FtpClient::connect(settings(), home);
  EXPECT_EQ(client->secure(), GetParam());
  EXPECT_FALSE(home.empty());
  const std::string base = dir_.path().string();
  client->mkd(base + "/sub");
  const std::string big(300000, 'x');
  // The index at the end makes each file different and one byte longer than big, so a mixed-up
  // transfer shows in the content and 300001 is the size expected below.
  for (int i = 0; i < 4; ++i) {
    auto up = client->stor(base + "/sub/f" + std::to_string(i));
    write_all(*up, big + std::to_string(i));
    up->finish();
  }
  EXPECT_EQ(client->size(base + "/sub/f2"), big.size() + 1);
  auto down = client->retr(base + "/sub/f3");
  EXPECT_EQ(read_all(*down), big + "3");
  // Takes the server's closing reply off the control connection before the next command is sent.
  down->finish();
  client->rename(base + "/sub/f0", base + "/sub/renamed");
  client->cwd(base + "/sub");
  EXPECT_EQ(client->pwd(), base + "/sub");
  // An empty path lists the current folder, hence the cwd before it. The rename keeps the count at
  // four: renamed, f1, f2 and f3.
  const auto lines = client->list("");
  EXPECT_EQ(lines.size(), 4U);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" renamed"); }));
  // vsftpd has no MLSD.
  try {
    client->mlsd(base);
    ADD_FAILURE() << "MLSD answered";
  } catch (const FtpError& e) {
    // Kind Reply means that the server answered and said no. The connection stays in use, as the
    // dele below relies on.
    EXPECT_EQ(e.kind(), FtpError::Kind::Reply);
    EXPECT_NE(std::string(e.what()).find("[500]"), std::string::npos) << e.what();
  }
  client->dele(base + "/sub/renamed");
  EXPECT_EQ(stdfs::file_size(dir_.path() / "sub" / "f1"), big.size() + 1);
  try {
    // The refusal has to come from retr itself, before there is a stream to read.
    client->retr(base + "/missing");
    ADD_FAILURE() << "RETR of a missing file opened";
  } catch (const FtpError& e) {
    EXPECT_STREQ(e.what(), "[550] Failed to open file.");
  }
  client->noop();  // the refusal left the connection usable
  client->quit();
}

TEST_P(VsftpdClientTest, RefusesControlCharactersBeforeSendingAnything) {
  std::string home;
  auto client = FtpClient::connect(settings(), home);
  // The cases are a line end with a second command behind it, a lone line feed, and a NUL, which
  // needs the explicit length to stay in the string.
  for (const std::string& path : {std::string("a\r\nDELE /etc/passwd"), std::string("b\nx"), std::string("c\0d", 3)}) {
    try {
      client->cwd(path);
      ADD_FAILURE() << "sent";
    } catch (const FtpError& e) {
      EXPECT_EQ(e.kind(), FtpError::Kind::Refused);
      EXPECT_STREQ(e.what(), "Invalid path: contains control characters");
    }
  }
  // Here only the second name is bad. Both must be checked before RNFR goes out, or the server
  // would be left waiting for the other half of the rename.
  EXPECT_THROW(client->rename("/ok", "x\ry"), FtpError);
  EXPECT_THROW(client->retr("x\ny"), FtpError);
  client->noop();
  client->quit();
  // The server's own log is the proof. No PASV in it means that retr checked its path before
  // asking for a data connection.
  for (const auto& command : peer_->commands()) {
    EXPECT_EQ(command.find("CWD"), std::string::npos) << command;
    EXPECT_EQ(command.find("RNFR"), std::string::npos) << command;
    EXPECT_EQ(command.find("PASV"), std::string::npos) << command;
  }
}

TEST(VsftpdTlsTest, VerifiesTheCertificateUnlessTheProfileAcceptsAny) {
  if (auto why = testing::ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
  VsftpdPeer peer;
  // The same settings are changed step by step from here on, so the order of the checks matters:
  // no trust, trust with a wrong name, trust with the right name, then no trust but
  // allow_invalid_certs.
  FtpSettings s = login_to(peer, true);
  std::string home;
  try {
    FtpClient::connect(s, home);
    ADD_FAILURE() << "a self-signed certificate was accepted";
  } catch (const ConnectFailure& e) {
    const std::string text = e.what();
    EXPECT_TRUE(text.starts_with("TLS certificate verification failed for '127.0.0.1': ")) << text;
    EXPECT_TRUE(text.ends_with(
        ". If connecting to a self-signed FTPS server, you can enable \"Allow self-signed / untrusted TLS "
        "certificates\" in the connection profile."))
        << text;
  }
  // The certificate names 127.0.0.1 only: trusted, it still fails for another name of the host.
  s.extra_ca_file = peer.certificate().string();
  s.host = "localhost";
  EXPECT_THROW(FtpClient::connect(s, home), ConnectFailure);
  // Nor for another address: the server reached at 127.0.0.2 shows its certificate for 127.0.0.1.
  {
    testing::LoopbackRelay relay("127.0.0.2", peer.port());
    // A copy, so that the relay's address and port do not leak into the checks after this block.
    FtpSettings other = s;
    other.host = "127.0.0.2";
    other.port = relay.port();
    try {
      FtpClient::connect(other, home);
      ADD_FAILURE() << "a certificate for 127.0.0.1 was accepted at 127.0.0.2";
    } catch (const ConnectFailure& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("TLS certificate verification failed for '127.0.0.2': ")) << e.what();
    }
  }
  s.host = "127.0.0.1";
  EXPECT_TRUE(FtpClient::connect(s, home)->secure());
  // Without the extra CA file, the connection can succeed only through allow_invalid_certs.
  s.extra_ca_file.clear();
  s.allow_invalid_certs = true;
  auto client = FtpClient::connect(s, home);
  EXPECT_TRUE(client->secure());
  EXPECT_GE(client->list(home).size(), 0U);
  EXPECT_GE(client->list("").size(), 0U);  // a second data connection resumes the session too
}

TEST(VsftpdTlsTest, UploadsEndWithTlsCloseNotify) {
  if (auto why = testing::ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // With strict_ssl_read_eof an upload that ends without the TLS close-notify fails.
  VsftpdPeer peer{{"strict_ssl_read_eof=YES"}};
  testing::TempDir dir{"ftp-close-notify"};
  testing::give_to_server_user(dir.path());
  FtpSettings s = login_to(peer, true);
  s.allow_invalid_certs = true;
  std::string home;
  auto client = FtpClient::connect(s, home);
  // The uploads go to one name and replace each other, so the size at the end is that of a single
  // upload, 100000 and not 300000.
  for (int i = 0; i < 3; ++i) {
    auto up = client->stor((dir.path() / "up").string());
    write_all(*up, std::string(100000, 'u'));
    up->finish();
  }
  EXPECT_EQ(stdfs::file_size(dir.path() / "up"), 100000U);
}

TEST(VsftpdTlsTest, RefusedLoginAndMissingTlsHaveTheirTexts) {
  if (auto why = testing::ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
  VsftpdPeer peer{{"ssl_enable=NO"}};
  FtpSettings s;
  s.host = "127.0.0.1";
  s.port = peer.port();
  s.username = testing::SshdPeer::kUser;
  s.password = "wrong";
  std::string home;
  try {
    FtpClient::connect(s, home);
    ADD_FAILURE();
  } catch (const ConnectFailure& e) {
    EXPECT_EQ(std::string(e.what()), "FTP authentication failed for user 'brinvale-test': [530] Login incorrect.");
  }
  // The password is still wrong, yet the TLS text is expected: encryption has to be settled before
  // any login is sent.
  s.secure = true;
  try {
    FtpClient::connect(s, home);
    ADD_FAILURE();
  } catch (const ConnectFailure& e) {
    // Stops after the first digit, so any reply in the 500s will do.
    EXPECT_TRUE(std::string(e.what()).starts_with("Failed to establish TLS encryption (FTPS) with '127.0.0.1': [5"))
        << e.what();
  }
  // Nothing listens on this port, so connecting fails before TLS or login play a part.
  s.port = testing::free_local_port();
  try {
    FtpClient::connect(s, home);
    ADD_FAILURE();
  } catch (const ConnectFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed to connect to FTP server 127.0.0.1:" + std::to_string(s.port) + ": Connection refused");
  }
}

class ScriptedClientTest : public ::testing::Test {
 protected:
  // Drops the home folder that connect reports. Tests declare the server before the client, so the
  // client goes first at the end.
  std::unique_ptr<FtpClient> connect(ScriptedFtpServer& server, std::chrono::milliseconds limit = kFtpTimeLimit) {
    FtpSettings s;
    s.host = "127.0.0.1";
    s.port = server.port();
    s.username = ScriptedFtpServer::kUser;
    s.password = ScriptedFtpServer::kPassword;
    s.time_limit = limit;
    std::string home;
    return FtpClient::connect(s, home);
  }
};

TEST_F(ScriptedClientTest, ReadsMultiLineRepliesAndDialsTheControlPeerWhateverPasvNames) {
  // The greeting ends only at "220 " with a space. Stopping at the first line would leave two more
  // to be taken as answers to later commands. The address in the PASV reply is not the server's,
  // so the transfer works only if the client dials the control connection's peer instead.
  ScriptedFtpServer server({{"greeting", {"220-Welcome", "220-  to the scripted server", "220 ready"}},
                            {"pasv_address", "10,255,255,1"},
                            {"home", "/w"},
                            {"dirs", {{"/w", {"-rw-r--r-- 1 u g 3 Jan 01 12:00 a"}}}},
                            {"files", {{"/w/a", "abc"}}}});
  auto client = connect(server);
  EXPECT_EQ(client->pwd(), "/w");
  auto down = client->retr("a");
  EXPECT_EQ(read_all(*down), "abc");
  down->finish();
  EXPECT_EQ(client->list(""), std::vector<std::string>{"-rw-r--r-- 1 u g 3 Jan 01 12:00 a"});
}

TEST_F(ScriptedClientTest, ADataConnectionClosedBeforeTheEndIsAFailedTransfer) {
  ScriptedFtpServer server({{"files", {{"/f", "0123456789"}}}, {"short_data", {{"/f", 4}}}});
  auto client = connect(server);
  auto down = client->retr("/f");
  // The server sends four of the ten bytes and closes. To read() this looks like a normal end, and
  // only finish() sees the 426.
  EXPECT_EQ(read_all(*down), "0123");
  try {
    down->finish();
    ADD_FAILURE() << "a short transfer counted";
  } catch (const FtpError& e) {
    EXPECT_STREQ(e.what(), "[426] Failure writing network stream.");
  }
  client->noop();
}

TEST_F(ScriptedClientTest, ADroppedStreamLeavesTheConnectionUsable) {
  ScriptedFtpServer server(nlohmann::json{{"files", {{"/f", std::string(200000, 'q')}}}});
  auto client = connect(server);
  {
    // Ten bytes are read and the stream is destroyed without finish(). The size reply below must
    // be the one for SIZE, not a leftover from the broken-off transfer.
    auto down = client->retr("/f");
    std::uint8_t some[10];
    EXPECT_GT(down->read(some), 0U);
  }
  EXPECT_EQ(client->size("/f"), 200000U);
}

TEST_F(ScriptedClientTest, ASilentServerEndsAfterTheTimeLimit) {
  ScriptedFtpServer server(nlohmann::json{{"silent", {"NOOP"}}});
  // A short limit keeps the test quick, as it has to wait the whole time out.
  auto client = connect(server, std::chrono::milliseconds(500));
  try {
    client->noop();
    ADD_FAILURE();
  } catch (const FtpError& e) {
    EXPECT_EQ(e.kind(), FtpError::Kind::Transport);
    EXPECT_TRUE(is_lost_connection(e)) << e.what();
  }
  // After a timeout a late reply could still arrive and be taken for the answer to the next
  // command, so the client must give up this connection.
  EXPECT_FALSE(client->usable());
  EXPECT_THROW(client->pwd(), FtpError);
}

TEST_F(ScriptedClientTest, A421ClosesTheConnectionAsALostOne) {
  ScriptedFtpServer server(nlohmann::json{{"fail_once", {{"verb", "NOOP"}, {"reply", "421 Timeout."}, {"close", true}}}});
  auto client = connect(server);
  try {
    client->noop();
    ADD_FAILURE();
  } catch (const FtpError& e) {
    // A 421 is a reply by form but counts as a lost connection, unlike the 500 and 550 refusals,
    // after which the client carries on.
    EXPECT_TRUE(is_lost_connection(e)) << e.what();
  }
  EXPECT_FALSE(client->usable());
  EXPECT_THROW(client->pwd(), FtpError);  // nothing more is sent on it
  EXPECT_TRUE(contains(server.commands(), "NOOP"));
  // NOOP as the last command shows that pwd failed inside the client and never reached the server.
  EXPECT_EQ(server.commands().back(), "NOOP");
}

}  // namespace
}  // namespace brinvale::ftp

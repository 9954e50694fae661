// Transfers at scale on one session: six at once share the session's pool of transfer
// channels, which grows to four; a connection cut in mid-download resumes byte-identical.
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "commands/transfer_fixture.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::random_bytes;

// The pool of SFTP channels and cutting the SSH connections are an SSH server's own.
using SftpTransferChannels = testing::SshdTransferFixture;

TEST_F(SftpTransferChannels, SixTransfersAtOnceFinishByteEqualOnFourChannels) {
  std::vector<std::string> sources;
  std::vector<int> calls;
  for (int i = 0; i < 6; ++i) {
    const std::string bytes = random_bytes((2u << 20) + static_cast<std::size_t>(i) * 4099, static_cast<std::uint64_t>(i));
    sources.push_back(bytes);
    const std::string id = "par-" + std::to_string(i);
    if (i % 2 == 0) {
      put(remote(id), bytes);
      calls.push_back(bridge_->send("sftp_download", {{"sessionId", session_}, {"transferId", id},
                                                      {"remotePath", remote(id).string()}, {"localPath", local(id).string()}}));
    } else {
      testing::write_file(local(id), bytes);
      calls.push_back(bridge_->send("sftp_upload", {{"sessionId", session_}, {"transferId", id},
                                                    {"localPath", local(id).string()}, {"remotePath", remote(id).string()}}));
    }
  }
  for (int call : calls) EXPECT_EQ(without_id(bridge_->answer(call)), ok());
  for (int i = 0; i < 6; ++i) {
    const std::string id = "par-" + std::to_string(i);
    EXPECT_TRUE(file_contents(local(id)) == sources[static_cast<std::size_t>(i)]) << id;
    EXPECT_TRUE(file_contents(remote(id)) == sources[static_cast<std::size_t>(i)]) << id;
    EXPECT_EQ(progress(id).back()["is_complete"], true);
  }
  const std::string log = file_contents(terminal_->home.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  std::size_t at = 0;
  for (int n = 1; n <= 4; ++n) {
    const std::string line = "Opened transfer SFTP channel " + std::to_string(n) + "/4 for session '" + session_ + "'";
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  EXPECT_EQ(log.find("Opened transfer SFTP channel 5/4"), std::string::npos);
}

TEST_F(SftpTransferChannels, ACutConnectionResumesByteIdentical) {
  // Large enough that a cut made once the first bytes are down lands before the end.
  const std::string bytes = random_bytes(128u << 20, 99);
  put(remote("cut.bin"), bytes);
  const json args = {{"transferId", "cut"}, {"remotePath", remote("cut.bin").string()}, {"localPath", local("cut.bin").string()}};
  int cut_midway = 0;
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    stdfs::remove(local("cut.bin"));
    json first = args;
    first["sessionId"] = session_;
    first["transferId"] = "cut-" + std::to_string(run);
    const int call = bridge_->send("sftp_download", first);
    // Cut as soon as the copy has begun and its first bytes are in the local file.
    bridge_->read_until([&] { return !progress(first["transferId"]).empty() || bridge_->answered(call); });
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until;) {
      std::error_code ec;
      if (stdfs::file_size(local("cut.bin"), ec) > 0 && !ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(sshd().kill_connections(), 1);
    const json cut = without_id(bridge_->answer(call));
    if (cut.contains("error")) {
      EXPECT_EQ(cut["error"].get<std::string>().rfind("Read error during download: ", 0), 0u) << cut;
    }
    const auto kept = stdfs::exists(local("cut.bin")) ? stdfs::file_size(local("cut.bin")) : 0;
    EXPECT_EQ(file_contents(local("cut.bin")), bytes.substr(0, kept));

    session_ = peer_->connect(*bridge_);
    ASSERT_FALSE(session_.empty());
    json again = args;
    again["sessionId"] = session_;
    again["transferId"] = "resume-" + std::to_string(run);
    again["conflictAction"] = "resume";
    EXPECT_EQ(without_id(bridge_->call("sftp_download", again)), ok());
    EXPECT_TRUE(file_contents(local("cut.bin")) == bytes);
    if (kept > 0 && kept < bytes.size()) {
      ++cut_midway;
      EXPECT_EQ(progress(again["transferId"]).front()["bytes_transferred"], kept);
    }
  }
  EXPECT_GE(cut_midway, 5);  // most runs were cut with part of the file down
}

}  // namespace
}  // namespace brinvale

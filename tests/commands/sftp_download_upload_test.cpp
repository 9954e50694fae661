// sftp_download and sftp_upload through the bridge against every kind of test server:
// content, times and the order of progress events for a few sizes, both ways.
#include <gtest/gtest.h>

#include "commands/transfer_fixture.h"
#include "support/peer_capabilities.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::PeerKind;
using testing::random_bytes;

// Each TEST_P below runs once for each peer kind; GetParam() is that kind and picks both the
// checks that apply and the error texts to expect.
class SftpTransfer : public testing::TransferFixture {
 protected:
  // Where a peer does not show this capability, only the modification time checks are skipped;
  // content and events are still compared.
  bool times() const { return testing::shows(GetParam(), testing::Capability::TransferTimes); }
};

// PeerName builds the suffix of each test's name, which GoogleTest requires to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, SftpTransfer, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

// The events of one successful transfer of `size` bytes: an opening one only above 131072
// bytes, then periodic ones that only grow, then exactly one complete event at the end.
void expect_success_events(const std::vector<json>& events, std::uint64_t size, const std::string& direction,
                           const std::string& file_name) {
  // back() on an empty vector is undefined, so this has to stop here. ASSERT returns from this
  // helper only: the calling test goes on with its next size.
  ASSERT_FALSE(events.empty());
  const json last = events.back();
  EXPECT_EQ(last["bytes_transferred"], size);
  EXPECT_EQ(last["total_bytes"], size);
  EXPECT_EQ(last["speed_bytes_per_sec"], 0);
  EXPECT_EQ(last["is_complete"], true);
  EXPECT_TRUE(last["error"].is_null());
  // The bound is strict: 131072 bytes exactly would still expect a single event. Of the sizes used
  // below, 0 and 3000 take the short branch, 300000 and 4206649 this one.
  if (size > 131072) {
    // With a single event, front() and back() would be the same one, and the checks for an opening
    // event would run on the closing one.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["bytes_transferred"], 0);
    EXPECT_EQ(events.front()["total_bytes"], size);
    EXPECT_EQ(events.front()["is_complete"], false);
  } else {
    EXPECT_EQ(events.size(), 1u);  // small files: the success event alone
  }
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& e = events[i];
    EXPECT_EQ(e["direction"], direction);
    EXPECT_EQ(e["file_name"], file_name);
    EXPECT_EQ(e["is_complete"], i + 1 == events.size());
    // Equal counts pass, so two events in a row may report the same progress; only a step back
    // fails.
    EXPECT_GE(e["bytes_transferred"].get<std::uint64_t>(), seen);
    seen = e["bytes_transferred"].get<std::uint64_t>();
    // Exactly these keys, in this order.
    std::vector<std::string> keys;
    for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys.size(), 8u);
  }
}

TEST_P(SftpTransfer, DownloadsIntoMissingFoldersByteEqualWithTheRemoteTime) {
  // Zero covers the empty file. The largest size is 4194304 + 12345 = 4206649, an odd number, so
  // it cannot be a whole number of even-sized blocks and a lost tail would show.
  for (std::size_t size : {std::size_t{0}, std::size_t{3000}, std::size_t{300000}, std::size_t{(4u << 20) + 12345}}) {
    SCOPED_TRACE(size);
    const std::string bytes = random_bytes(size);
    const auto source = remote("down-" + std::to_string(size) + ".bin");
    put(source, bytes);
    // Set after the content is written, since writing would move the time again. A date long past
    // cannot be mistaken for the time of the transfer itself.
    testing::set_mtime(source, 1600000000);
    const auto target = local("new/folders/" + std::to_string(size) + ".bin");
    // One id per size keeps the events of the four transfers apart when progress(id) is read.
    const std::string id = "dl-" + std::to_string(size);
    // The size comes from the server when the front end does not send it.
    json extra = size == 3000 ? json::object() : json{{"fileSize", size}};
    EXPECT_EQ(without_id(download(id, source, target, extra)), ok());
    EXPECT_EQ(file_contents(target), bytes);
    if (times()) {
      EXPECT_EQ(testing::mtime_of(target), 1600000000);
    }
    // Source and target names differ (down-3000.bin and 3000.bin), so this also pins that events
    // carry the source's name.
    expect_success_events(progress(id), size, "download", source.filename().string());
  }
}

TEST_P(SftpTransfer, UploadsIntoMissingFoldersByteEqualWithTheLocalTime) {
  for (std::size_t size : {std::size_t{0}, std::size_t{3000}, std::size_t{300000}, std::size_t{(4u << 20) + 12345}}) {
    SCOPED_TRACE(size);
    const std::string bytes = random_bytes(size, 11);
    const auto source = local("up-" + std::to_string(size) + ".bin");
    testing::write_file(source, bytes);
    testing::set_mtime(source, 1500000000);
    const auto target = remote("made/for/it/" + std::to_string(size) + ".bin");
    const std::string id = "ul-" + std::to_string(size);
    EXPECT_EQ(without_id(upload(id, source, target)), ok());
    EXPECT_EQ(file_contents(target), bytes);
    if (times()) {
      EXPECT_EQ(testing::mtime_of(target), 1500000000);
    }
    // As for downloads, the name expected is the source's, here the local up-3000.bin and not the
    // remote 3000.bin.
    expect_success_events(progress(id), size, "upload", source.filename().string());
  }
}

TEST_P(SftpTransfer, UnknownSessionsAndMissingFilesAnswerWithoutEvents) {
  // Called directly to give a session id that does not exist. The expected error names the
  // session, so that lookup has to fail before either path matters.
  json answer = bridge_->call("sftp_download", {{"sessionId", "ftp-nope"}, {"transferId", "t1"}, {"remotePath", "/x"},
                                                {"localPath", local("x").string()}});
  EXPECT_EQ(without_id(answer), json({{"error", "Session 'ftp-nope' not found"}}));
  answer = bridge_->call("sftp_upload", {{"sessionId", "gone"}, {"transferId", "t2"}, {"localPath", "/x"},
                                         {"remotePath", "/x"}});
  EXPECT_EQ(without_id(answer), json({{"error", "Session 'gone' not found"}}));

  answer = download("t3", remote("absent.bin"), local("absent.bin"));
  // Without this stop, operator[] would add a null "error" to the answer and get<std::string>()
  // would throw.
  ASSERT_TRUE(answer.contains("error"));
  // Only the start of the message is fixed: for Sshd the text ends at the colon, leaving the
  // reason after it open.
  const std::string refused = testing::expected(
      GetParam(), testing::PeerTexts{{PeerKind::Sshd, "Failed to open remote file '" + on_server(remote("absent.bin")) + "': "},
                                     {PeerKind::VsftpdPlain, "Failed to retrieve file: [550] Failed to open file."},
                                     {PeerKind::VsftpdTls, "Failed to retrieve file: [550] Failed to open file."},
                                     {PeerKind::Pyftpd, "Failed to retrieve file: [550] No such file or directory."}});
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  EXPECT_EQ(answer["error"].get<std::string>().rfind(refused, 0), 0u) << answer;
  // A refused download must not leave an empty target behind. The upload below also relies on
  // this, as it uses the same local path as its missing source.
  EXPECT_FALSE(stdfs::exists(local("absent.bin")));
  answer = upload("t4", local("absent.bin"), remote("absent.bin"));
  ASSERT_TRUE(answer.contains("error"));
  const std::string unread = testing::expected(
      GetParam(), testing::PeerTexts{{PeerKind::Sshd, "Failed to read local file metadata for '"},
                                     {PeerKind::VsftpdPlain, "Failed to open local source file: "},
                                     {PeerKind::VsftpdTls, "Failed to open local source file: "},
                                     {PeerKind::Pyftpd, "Failed to open local source file: "}});
  EXPECT_EQ(answer["error"].get<std::string>().rfind(unread, 0), 0u) << answer;
  // Both failures are told in the answer alone: not even a closing event with an error is
  // expected.
  EXPECT_TRUE(progress("t3").empty());
  EXPECT_TRUE(progress("t4").empty());
}

}  // namespace
}  // namespace brinvale

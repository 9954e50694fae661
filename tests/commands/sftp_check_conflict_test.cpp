// sftp_check_conflict: local and remote destinations that exist, do not exist, or cannot be
// examined (which is neither).
#include <gtest/gtest.h>

#include "commands/transfer_fixture.h"
#include "support/peer_capabilities.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::Capability;

using SftpCheckConflict = testing::TransferFixture;

INSTANTIATE_TEST_SUITE_P(Peers, SftpCheckConflict, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

// Builds one set of files on both sides and runs a table of requests against it. The answers fall
// into three kinds: there, with size and time; not there, with zeros; and an error where neither
// can be claimed.
TEST_P(SftpCheckConflict, AnswersExistenceSizeAndTimeOrWhyItCannotTell) {
  put(remote("there.bin"), std::string(1234, 'r'));
  // Set after the file is written, since writing moves the time to now.
  testing::set_mtime(remote("there.bin"), 1700000000);
  stdfs::create_directories(remote("closed"));
  put(remote("closed/inside.bin"), "x");
  stdfs::permissions(remote("closed"), stdfs::perms::owner_all);  // root's: the login user may not look in
  testing::write_file(local("here.bin"), std::string(77, 'l'));
  testing::set_mtime(local("here.bin"), 1600000000);
  // Nothing is ever created at "nowhere", so the link exists while its destination does not. The
  // expected answer is "not there": the check follows links.
  stdfs::create_symlink(local("nowhere"), local("dangling"));

  auto info = [](bool exists, std::uint64_t size, std::uint64_t modified) {
    return json{{"ok", {{"exists", exists}, {"size", size}, {"modified", modified}}}};
  };
  const testing::PeerKind peer = GetParam();
  // A peer that cannot show times is expected to answer 0 for "modified", with existence and size
  // still right.
  const bool times = testing::shows(peer, Capability::ConflictTimes);
  struct Case {
    const char* name;
    json args;
    json expected;
    bool applies = true;  // false where the peer cannot show the case (support/peer_capabilities.cpp says why)
  };
  // The two rows on the closed folder send the same request and never both apply: the first is for
  // peers that tell closed from absent, the second for those that have closed folders but answer
  // as if the file were missing. A peer with neither ability skips both. The error text is built
  // only where the first row applies; elsewhere an empty json fills the place.
  const std::vector<Case> cases = {
      {"local file", {{"path", local("here.bin").string()}, {"isRemote", false}}, info(true, 77, 1600000000)},
      {"local file, a closed session id is ignored",
       {{"sessionId", "closed-session"}, {"path", local("here.bin").string()}, {"isRemote", false}},
       info(true, 77, 1600000000)},
      {"local nothing", {{"path", local("absent").string()}, {"isRemote", false}}, info(false, 0, 0)},
      {"local dangling link", {{"path", local("dangling").string()}, {"isRemote", false}}, info(false, 0, 0)},
      {"remote file", {{"sessionId", session_}, {"path", on_server(remote("there.bin"))}, {"isRemote", true}},
       info(true, 1234, times ? 1700000000 : 0)},
      {"remote nothing", {{"sessionId", session_}, {"path", on_server(remote("absent"))}, {"isRemote", true}},
       info(false, 0, 0)},
      {"remote under a missing folder", {{"sessionId", session_}, {"path", on_server(remote("no/such/file"))}, {"isRemote", true}},
       info(false, 0, 0)},
      {"remote that cannot be examined",
       {{"sessionId", session_}, {"path", on_server(remote("closed/inside.bin"))}, {"isRemote", true}},
       testing::shows(peer, Capability::TellsClosedFromAbsent)
           ? json{{"error", "Could not check whether '" + on_server(remote("closed/inside.bin")) +
                                "' exists: " + testing::expected(peer, "permission denied")}}
           : json(),
       testing::shows(peer, Capability::TellsClosedFromAbsent)},
      // What vsftpd answers there: the same as for a missing file.
      {"remote that cannot be examined, on a server that answers it as missing",
       {{"sessionId", session_}, {"path", on_server(remote("closed/inside.bin"))}, {"isRemote", true}},
       info(false, 0, 0),
       testing::shows(peer, Capability::ClosedFolders) && !testing::shows(peer, Capability::TellsClosedFromAbsent)},
      {"remote without a session id", {{"path", "/x"}, {"isRemote", true}},
       json{{"error", "No session ID provided for remote check"}}},
      {"remote with an unknown id", {{"sessionId", "ftp-1"}, {"path", "/x"}, {"isRemote", true}},
       json{{"error", "Session 'ftp-1' not found"}}},
  };
  for (const auto& c : cases) {
    // Rows that do not apply are passed over before the call, so their placeholder is never
    // compared.
    if (!c.applies) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(without_id(bridge_->call("sftp_check_conflict", c.args)), c.expected);
  }
  // Only existence is checked for a folder, because its size and time depend on the file system
  // and on what the test has put in it.
  const json folder = bridge_->call("sftp_check_conflict", {{"path", local_.path().string()}, {"isRemote", false}});
  EXPECT_EQ(folder["ok"]["exists"], true);
}

}  // namespace
}  // namespace brinvale

// sftp_transfer_remote_to_remote: the server-side copy within one session, the streaming
// copy between two sessions, resume, skip, and copies of a file onto itself.
#include <gtest/gtest.h>

#include "commands/transfer_fixture.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::random_bytes;

// The base is a template parameter so that the same helpers serve the fixture run once per peer
// kind and the one whose sshd configuration is changed below. Because that base is dependent, its
// inherited members must be reached through this->.
template <class Fixture>
class RemoteToRemote : public Fixture {
 protected:
  // The source is mapped with on_server here, but the destination goes out exactly as given, so a
  // caller can send odd spellings and must map real paths itself. Keys in extra are merged last
  // and would replace a default of the same name.
  json copy(const std::string& id, const std::string& from_session, const stdfs::path& from, const std::string& to_session,
            const std::string& to, json extra = json::object()) {
    json args = {{"srcSessionId", from_session}, {"destSessionId", to_session}, {"transferId", id},
                 {"srcPath", this->on_server(from)}, {"destPath", to}};
    args.update(extra);
    return this->without_id(this->bridge_->call("sftp_transfer_remote_to_remote", args));
  }
  // {bytes, total, complete, error} of each event.
  std::vector<json> brief(const std::string& id) const {
    std::vector<json> out;
    for (const auto& e : this->progress(id)) {
      // A copy between remotes reports its progress as an upload, and this is checked for each
      // event that a test reads through here.
      EXPECT_EQ(e["direction"], "upload");
      out.push_back(json::array({e["bytes_transferred"], e["total_bytes"], e["is_complete"], e["error"]}));
    }
    return out;
  }
};

using SftpRemoteToRemote = RemoteToRemote<testing::TransferFixture>;

INSTANTIATE_TEST_SUITE_P(Peers, SftpRemoteToRemote, ::testing::Values(testing::PeerKind::Sshd), testing::PeerName());

TEST_P(SftpRemoteToRemote, WithinOneSessionTheServerCopiesAndResumeStreams) {
  const std::string bytes = random_bytes(1000);
  put(remote("src.bin"), bytes);
  // Backslashes and blanks around the path reach the server as slashes, trimmed.
  const std::string dest = "  " + on_server(remote("made\\here/dest.bin")) + " ";
  EXPECT_EQ(copy("r1", session_, remote("src.bin"), session_, dest, {{"fileSize", 1000}}), ok());
  EXPECT_EQ(file_contents(remote("made/here/dest.bin")), bytes);
  // The request carried fileSize 1000, so the total is already known in the first event; the
  // server-side copy then reports nothing between start and end.
  EXPECT_EQ(brief("r1"), (std::vector<json>{{0, 1000, false, nullptr}, {1000, 1000, true, nullptr}}));
  EXPECT_EQ(progress("r1").front()["file_name"], "dest.bin");

  // The 400 bytes are a true prefix of the source, so adding the remaining 600 must restore the
  // whole file.
  put(remote("part.bin"), bytes.substr(0, 400));
  EXPECT_EQ(copy("r2", session_, remote("src.bin"), session_, remote("part.bin"), {{"conflictAction", "resume"}}), ok());
  EXPECT_EQ(file_contents(remote("part.bin")), bytes);
  auto events = brief("r2");
  ASSERT_GE(events.size(), 2u);
  // The final count is 1000, not 600: bytes already at the destination are included. Only the last
  // event is compared, as the number of events in between is left open.
  EXPECT_EQ(events.back(), json::array({1000, 1000, true, nullptr}));

  // Four bytes longer than the source, 1004 against 1000, so there is no point to resume from. The
  // refusal must leave the longer file as it was.
  put(remote("long.bin"), bytes + "tail");
  const json refused = copy("r3", session_, remote("src.bin"), session_, remote("long.bin"), {{"conflictAction", "resume"}});
  EXPECT_EQ(refused, json({{"error", "Cannot resume '" + on_server(remote("long.bin")) +
                                         "': the destination file (1004 bytes) is larger than the source file '" +
                                         on_server(remote("src.bin")) + "' (1000 bytes)"}}));
  EXPECT_EQ(file_contents(remote("long.bin")), bytes + "tail");

  EXPECT_EQ(copy("r4", session_, remote("src.bin"), session_, on_server(remote("long.bin")), {{"conflictAction", "skip"}, {"fileSize", 1000}}), ok());
  // A skip gives the same two events as a finished copy, so only the unchanged content below shows
  // that nothing was written.
  EXPECT_EQ(brief("r4"), (std::vector<json>{{0, 1000, false, nullptr}, {1000, 1000, true, nullptr}}));
  EXPECT_EQ(file_contents(remote("long.bin")), bytes + "tail");
}

TEST_P(SftpRemoteToRemote, BetweenTwoSessionsTheDataStreams) {
  const std::string second = peer_->connect(*bridge_);
  ASSERT_FALSE(second.empty());
  // 3 MiB and 7 bytes, 3145735 in all, so that copying in power-of-two blocks such as 32 KiB ends
  // with a short one.
  const std::string bytes = random_bytes((3u << 20) + 7);
  put(remote("src.bin"), bytes);
  EXPECT_EQ(copy("s1", session_, remote("src.bin"), second, on_server(remote("deep/er/dest.bin"))), ok());
  EXPECT_EQ(file_contents(remote("deep/er/dest.bin")), bytes);
  auto events = brief("s1");
  ASSERT_GE(events.size(), 2u);
  // No fileSize was sent here, so the total starts as 0 and is right only by the last event.
  EXPECT_EQ(events.front(), json::array({0, 0, false, nullptr}));
  EXPECT_EQ(events.back(), json::array({bytes.size(), bytes.size(), true, nullptr}));

  EXPECT_EQ(copy("s2", "nobody", remote("src.bin"), second, on_server(remote("x"))),
            json({{"error", "Source session 'nobody' not found"}}));
  EXPECT_EQ(copy("s3", session_, remote("src.bin"), "ftp-nobody", on_server(remote("x"))),
            json({{"error", "Destination session 'ftp-nobody' not found"}}));
  EXPECT_FALSE(stdfs::exists(remote("x")));
}

TEST_P(SftpRemoteToRemote, ACopyOntoItselfIsRefusedAndTheSourceKept) {
  const std::string second = peer_->connect(*bridge_);
  const std::string bytes = random_bytes(5000);
  put(remote("self.bin"), bytes);
  stdfs::create_symlink(remote("self.bin"), remote("link.bin"));
  // A symbolic link could be found out by resolving its path, but a hard link is an equal second
  // name with nothing to resolve.
  stdfs::create_hard_link(remote("self.bin"), remote("hard.bin"));
  // The text names the source path, however the destination was spelled, so one expected string
  // fits all the cases.
  const std::string refused = "Source and destination are the same file: '" + on_server(remote("self.bin")) + "'";
  struct Case {
    const char* name;
    std::string to_session;
    std::string dest;
  };
  const std::vector<Case> cases = {
      {"same session, same path written otherwise", session_, on_server(remote_.path()) + "//./self.bin"},
      {"two sessions on one server, same path", second, on_server(remote("self.bin"))},
      {"two sessions, a link to the source", second, on_server(remote("link.bin"))},
      {"two sessions, a hard link of the source", second, on_server(remote("hard.bin"))},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "self-" + std::to_string(++n);
    EXPECT_EQ(copy(id, session_, remote("self.bin"), c.to_session, c.dest), json({{"error", refused}}));
    // Checked after each case, since opening the destination for writing would truncate the source
    // through its other name.
    EXPECT_EQ(file_contents(remote("self.bin")), bytes);
  }
  // Within one session the server's cp refuses a link to the source; there is no fallback
  // that would truncate it.
  EXPECT_EQ(copy("self-hard", session_, remote("self.bin"), session_, on_server(remote("hard.bin"))),
            json({{"error", refused}}));
  EXPECT_EQ(file_contents(remote("self.bin")), bytes);
}

// A server whose SFTP subsystem ends at once while commands and the shell still run.
class SftpRemoteToRemoteWithoutSftp : public RemoteToRemote<testing::SshdTransferFixture> {
 protected:
  // sshd puts the command the client asked for in SSH_ORIGINAL_COMMAND. The SFTP subsystem's
  // internal-sftp exits at once, another command runs through bash -c, and an empty value, meaning
  // a login shell, gets bash.
  std::vector<std::string> sshd_config() const override {
    return {"Match User " + std::string(testing::SshdPeer::kUser),
            "ForceCommand if [ \"$SSH_ORIGINAL_COMMAND\" = internal-sftp ]; then exit 0; fi; "
            "if [ -n \"$SSH_ORIGINAL_COMMAND\" ]; then exec /bin/bash -c \"$SSH_ORIGINAL_COMMAND\"; fi; exec /bin/bash"};
  }
};

// Skip depends on knowing whether the destination exists. When that can't be found out, the answer
// must be an error, as treating the file as absent would overwrite it.
TEST_F(SftpRemoteToRemoteWithoutSftp, SkipKeepsADestinationThatCannotBeExamined) {
  put(remote("src.bin"), "new bytes");
  put(remote("dest.bin"), "the user's file");
  const json answer = copy("nosftp", session_, remote("src.bin"), session_, on_server(remote("dest.bin")),
                           {{"conflictAction", "skip"}});
  ASSERT_TRUE(answer.contains("error")) << answer;
  const std::string prefix = "Could not check whether '" + on_server(remote("dest.bin")) + "' exists: ";
  // rfind with position 0 matches only at the start, so the reason after the prefix may vary.
  EXPECT_EQ(answer["error"].get<std::string>().rfind(prefix, 0), 0u) << answer;
  EXPECT_EQ(file_contents(remote("dest.bin")), "the user's file");
}

}  // namespace
}  // namespace brinvale

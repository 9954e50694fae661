// The conflict actions of sftp_download and sftp_upload (skip, resume, overwrite), the
// resume size mismatch, cancellation in mid-copy and what it leaves behind, on every kind of
// server (support/peer_capabilities.cpp says what a peer cannot show).
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/transfer_fixture.h"
#include "support/peer_capabilities.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::cancel_at_first_event;
using testing::file_contents;
using testing::make_sparse;
using testing::random_bytes;

using SftpConflictActions = testing::TransferFixture;

INSTANTIATE_TEST_SUITE_P(Peers, SftpConflictActions, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

// A target that is a symbolic link to itself.
const std::string kLoop = "@loop";

struct Direction {
  const char* name;
  bool download;
};

std::string name_of(const Direction& direction) { return direction.name; }
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes, including a pointer that changes from run to run.
void PrintTo(const Direction& direction, std::ostream* out) { *out << direction.name; }

// The line a cancelled transfer logs, by the road it took.
std::string cancel_log_line(testing::PeerKind peer, bool download, const std::string& id) {
  // Every peer other than Sshd is taken to be an FTP server, so a new kind of peer with another
  // protocol would need a branch here.
  const bool ftp = peer != testing::PeerKind::Sshd;
  const std::string road = ftp ? (download ? "[ftp][INFO] [ftp_download]" : "[ftp][INFO] [ftp_upload]")
                               : (download ? "[sftp][INFO] [download_file]" : "[sftp][INFO] [upload_file]");
  return road + " Cancelled by user: transfer_id='" + id + "'";
}

std::string log_of(const testing::ConnectedPeer& connected) {
  return file_contents(connected.home.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
}

// Lets one table of cases serve both directions: source and target swap sides with the direction,
// while names, contents and expected answers are written once.
class SftpConflictActionsBothWays : public testing::PeerTransferTest<std::tuple<testing::PeerKind, Direction>> {
 protected:
  const Direction& direction() const { return std::get<1>(GetParam()); }
  // Source and target of a transfer in this direction, and how the answer names them.
  stdfs::path source(const std::string& name) const { return direction().download ? remote(name) : local(name); }
  stdfs::path target(const std::string& name) const { return direction().download ? local(name) : remote(name); }
  // A path counts as remote only if it lies directly in the remote folder. One in a subfolder
  // would be given its local spelling.
  std::string named(const stdfs::path& path) const {
    return path.parent_path() == remote_.path() ? on_server(path) : path.string();
  }
  json transfer(const std::string& id, const std::string& name, json extra) {
    return direction().download ? download(id, source(name), target(name), extra)
                                : upload(id, source(name), target(name), extra);
  }
};

// Each case sets up a source of 1000 bytes and a target, runs one transfer, and then checks the
// answer, both files and the exact list of progress events.
TEST_P(SftpConflictActionsBothWays, SkipResumeAndOverwrite) {
  const std::string bytes = random_bytes(1000);
  struct Case {
    const char* name;
    json extra;
    std::string before;  // the target before; "-" for none
    // In an error text, "{t}" and "{s}" stand for target and source; they are filled in once the
    // case has its file names.
    json answer;
    std::string after;
    std::vector<json> events;  // {bytes, total, complete, error}
  };
  // The third field is fixed to true, so the cases expect no progress from the middle of a copy:
  // each has one closing event or none.
  auto event = [](std::uint64_t b, std::uint64_t t, const json& error) { return json::array({b, t, true, error}); };
  const std::string mismatch_download =
      "Cannot resume '{t}': the local file (1200 bytes) is larger than the remote file '{s}' (1000 bytes)";
  const std::string mismatch_upload =
      "Cannot resume '{t}': the remote file (1200 bytes) is larger than the local file '{s}' (1000 bytes)";
  // 1000 bytes and 200 more give the 1200 of the mismatch messages. It begins with the source's
  // bytes, so its length is the only thing that speaks against resuming.
  const std::string longer = bytes + std::string(200, 'x');
  const bool resumes = testing::shows(std::get<0>(GetParam()), testing::Capability::Resume);
  const std::string kShort = "Failed to finalize FTP download: the server sent 1000 of 5000 bytes";
  // A skip answers ok and yet puts its reason in the event's error field. The action is
  // case-sensitive: "Skip" overwrites. A resume counts what was already there, so a 400-byte
  // prefix ends at 1000 and not at 600. The 999-byte cases lack one byte: with resume the file's
  // real size wins over the announced 5000, while the FTP download without it fails and leaves the
  // 999 bytes as they were.
  std::vector<Case> cases = {
      {"skip onto an existing file", {{"conflictAction", "skip"}, {"fileSize", 1000}}, "old", ok(), "old",
       {event(1000, 1000, "Skipped (file exists)")}},
      {"skip with nothing there copies", {{"conflictAction", "skip"}}, "-", ok(), bytes, {event(1000, 1000, nullptr)}},
      {"Skip is not skip", {{"conflictAction", "Skip"}}, "old", ok(), bytes, {event(1000, 1000, nullptr)}},
      {"resume from a 400-byte prefix", {{"conflictAction", "resume"}, {"fileSize", 1000}}, bytes.substr(0, 400), ok(),
       bytes, {event(1000, 1000, nullptr)}},
      {"resume of a complete file moves nothing", {{"conflictAction", "resume"}, {"fileSize", 1000}}, bytes, ok(),
       bytes, {event(1000, 1000, nullptr)}},
      // The caller's size is wrong: the file's own size decides where the download asks the
      // server; an FTP download expects the caller's size, and what ends short of it fails.
      resumes || !direction().download
          ? Case{"resume with a wrong announced size", {{"conflictAction", "resume"}, {"fileSize", 5000}},
                 bytes.substr(0, 999), ok(), bytes, {event(1000, 1000, nullptr)}}
          : Case{"a download shorter than the announced size", {{"conflictAction", "resume"}, {"fileSize", 5000}},
                 bytes.substr(0, 999), json{{"error", kShort}}, bytes.substr(0, 999), {event(1000, 5000, kShort)}},
      resumes ? Case{"resume onto a longer file is refused", {{"conflictAction", "resume"}, {"fileSize", 1000}}, longer,
                     json{{"error", direction().download ? mismatch_download : mismatch_upload}}, longer, {}}
              : Case{"resume onto a longer file starts again", {{"conflictAction", "resume"}, {"fileSize", 1000}}, longer,
                     ok(), bytes, {event(1000, 1000, nullptr)}},
      {"overwrite", {{"conflictAction", "overwrite"}}, longer, ok(), bytes, {event(1000, 1000, nullptr)}},
  };
  if (direction().download) {
    // A target that cannot be examined (a link to itself) is neither there nor absent. (The
    // SFTP server calls such a path absent; the upload's case is below.)
    cases.push_back({"skip onto a target that cannot be examined", {{"conflictAction", "skip"}}, kLoop,
                     json{{"error", "Could not check whether '{t}' exists: Too many levels of symbolic links (os error 40)"}},
                     kLoop, {}});
  }
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new number for each case gives it files and a transfer id of its own, so neither leftovers
    // nor earlier events reach the next one.
    const std::string name = "case" + std::to_string(++n) + ".bin";
    put(source(name), bytes);
    if (c.before == kLoop) {
      // The link's text is its own file name, read from the folder it lies in, so following it
      // leads back to itself until the system gives up with the error expected above.
      stdfs::create_symlink(target(name).filename(), target(name));
    } else if (c.before != "-") {
      put(target(name), c.before);
    }
    const std::string id = std::string(direction().name) + "-" + std::to_string(n);
    if (c.answer.contains("error")) {
      std::string text = c.answer["error"];
      if (const auto at = text.find("{t}"); at != std::string::npos) text.replace(at, 3, named(target(name)));
      if (const auto at = text.find("{s}"); at != std::string::npos) text.replace(at, 3, named(source(name)));
      c.answer["error"] = text;
    }
    EXPECT_EQ(without_id(transfer(id, name, c.extra)), c.answer);
    // A looping link has no contents to read, so the check is that the link is still there;
    // is_symlink does not follow it.
    if (c.after == kLoop) {
      EXPECT_TRUE(stdfs::is_symlink(target(name)));
    } else {
      EXPECT_EQ(file_contents(target(name)), c.after);
    }
    EXPECT_EQ(file_contents(source(name)), bytes);
    std::vector<json> seen;
    for (const auto& e : progress(id)) seen.push_back(json::array({e["bytes_transferred"], e["total_bytes"], e["is_complete"], e["error"]}));
    // Comparing whole lists also checks the count: a transfer refused before it starts must send
    // no event at all.
    EXPECT_EQ(seen, c.events);
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, SftpConflictActionsBothWays,
                         ::testing::Combine(::testing::ValuesIn(testing::all_peers()),
                                            ::testing::Values(Direction{"download", true}, Direction{"upload", false})),
                         testing::PeerName());

// "skip" onto a remote file the server will not show (its folder closed to the login user)
// is no upload onto an absent file.
TEST_P(SftpConflictActions, SkipOntoARemoteFileThatCannotBeExaminedUploadsNothing) {
  if (testing::lacks(GetParam(), testing::Capability::TellsClosedFromAbsent)) return;
  put(local("mine.bin"), "mine");
  stdfs::create_directories(remote("closed"));
  put(remote("closed/theirs.bin"), "theirs");
  // Done after the file is in place. The test can still read it as root, which the check on its
  // contents below relies on.
  stdfs::permissions(remote("closed"), stdfs::perms::owner_all);  // root's: the login user may not look in
  const stdfs::path target = remote("closed/theirs.bin");
  EXPECT_EQ(without_id(upload("skip-closed", local("mine.bin"), target, {{"conflictAction", "skip"}})),
            json({{"error", "Could not check whether '" + on_server(target) +
                                "' exists: " + testing::expected(GetParam(), "permission denied")}}));
  EXPECT_EQ(file_contents(target), "theirs");
  // The refusal comes before any copying, so not even a closing event is sent.
  EXPECT_TRUE(progress("skip-closed").empty());
}

TEST_P(SftpConflictActions, CancelledDownloadRemovesAFreshFileAndKeepsAResumedOne) {
  // 512 MiB, large enough for the cancellation to arrive while the copy is running; a sparse file
  // reaches that size without taking up the space.
  constexpr std::uint64_t kSize = 512u << 20;
  make_sparse(remote("big.bin"), kSize);
  json args = {{"sessionId", session_}, {"transferId", "dl-cancel"}, {"remotePath", on_server(remote("big.bin"))},
               {"localPath", local("big.bin").string()}};
  EXPECT_EQ(without_id(cancel_at_first_event(*bridge_, "sftp_download", args, "dl-cancel")),
            json({{"error", "Transfer cancelled by user"}}));
  auto events = progress("dl-cancel");
  // The first event, at 0 bytes, triggers the cancellation and the last one reports it, so there
  // are at least these two.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["bytes_transferred"], 0);
  EXPECT_EQ(events.back()["is_complete"], true);
  EXPECT_EQ(events.back()["error"], "Transfer cancelled by user");
  // Strictly less than the full size: otherwise the copy would have finished and the case would
  // show nothing about stopping midway.
  EXPECT_LT(events.back()["bytes_transferred"].get<std::uint64_t>(), kSize);
  EXPECT_FALSE(stdfs::exists(local("big.bin")));
  EXPECT_NE(log_of(*terminal_).find(cancel_log_line(GetParam(), true, "dl-cancel")), std::string::npos);

  // A resumed one keeps what it had and what it added; where "resume" starts again, the
  // file that was there stays as it was.
  const bool resumes = testing::shows(GetParam(), testing::Capability::Resume);
  // The sparse source reads as zeros, so 4096 zero bytes are a true prefix of it and a valid start
  // for a resume.
  testing::write_file(local("big.bin"), std::string(4096, '\0'));
  // A new id is needed, since the first one stays cancelled and would fail before anything was
  // copied.
  args["transferId"] = "dl-cancel-resume";
  args["conflictAction"] = "resume";
  EXPECT_EQ(without_id(cancel_at_first_event(*bridge_, "sftp_download", args, "dl-cancel-resume")),
            json({{"error", "Transfer cancelled by user"}}));
  ASSERT_TRUE(stdfs::exists(local("big.bin")));
  const auto kept = stdfs::file_size(local("big.bin"));
  EXPECT_EQ(progress("dl-cancel-resume").front()["bytes_transferred"], resumes ? 4096 : 0);
  if (resumes) {
    EXPECT_GE(kept, 4096u);
    // The last count includes the 4096 bytes that were there before and equals the size on disk,
    // so no byte is reported that was not written.
    EXPECT_EQ(progress("dl-cancel-resume").back()["bytes_transferred"], kept);
  } else {
    EXPECT_EQ(file_contents(local("big.bin")), std::string(4096, '\0'));
  }

  // Once cancelled, the id stays cancelled: the next try fails at once, with no event.
  const auto before = progress("dl-cancel").size();
  args["transferId"] = "dl-cancel";
  EXPECT_EQ(without_id(bridge_->call("sftp_download", args)), json({{"error", "Transfer cancelled by user"}}));
  EXPECT_EQ(progress("dl-cancel").size(), before);
  // The refused try still carries "resume" and has a file to continue, yet must not add a byte to
  // it.
  EXPECT_EQ(stdfs::file_size(local("big.bin")), kept);
}

TEST_P(SftpConflictActions, CancelledUploadKeepsItsPartialRemoteFileAsAPrefixThatResumes) {
  // Random bytes, 96 MiB of them, make the prefix check below mean something: a gap, a repeated
  // block or a run of zeros in the partial file would not match.
  const std::string bytes = random_bytes(96u << 20, 3);
  testing::write_file(local("big.bin"), bytes);
  json args = {{"sessionId", session_}, {"transferId", "ul-cancel"}, {"localPath", local("big.bin").string()},
               {"remotePath", on_server(remote("big.bin"))}};
  EXPECT_EQ(without_id(cancel_at_first_event(*bridge_, "sftp_upload", args, "ul-cancel")),
            json({{"error", "Transfer cancelled by user"}}));
  EXPECT_EQ(progress("ul-cancel").back()["error"], "Transfer cancelled by user");
  EXPECT_EQ(progress("ul-cancel").back()["total_bytes"], bytes.size());
  EXPECT_NE(log_of(*terminal_).find(cancel_log_line(GetParam(), false, "ul-cancel")), std::string::npos);
  ASSERT_TRUE(stdfs::exists(remote("big.bin")));
  const std::string partial = file_contents(remote("big.bin"));
  EXPECT_LT(partial.size(), bytes.size());
  // What is left must be an unbroken beginning of the source, because a resume goes by the length
  // of the remote file and appends the rest. Unlike a fresh download, a cancelled upload leaves
  // its partial file in place.
  EXPECT_EQ(partial, bytes.substr(0, partial.size()));

  // The same transfer id is used again below, and without the reset it would still count as
  // cancelled.
  bridge_->call("sftp_reset_cancel_transfers", json::object());
  args["conflictAction"] = "resume";
  EXPECT_EQ(without_id(bridge_->call("sftp_upload", args)), ok());
  // Written as a comparison inside EXPECT_TRUE so that a failure does not print two strings of 96
  // MiB. Peers without resume send the whole file again and end with the same bytes.
  EXPECT_TRUE(file_contents(remote("big.bin")) == bytes);
}

TEST_P(SftpConflictActions, CancelAllStopsTransfersButNotDeletionIds) {
  put(remote("small.bin"), "abc");
  // No transfer is running at this point: the cancellation stays in force for those that start
  // later, until it is reset.
  bridge_->call("sftp_cancel_all_transfers", json::object());
  EXPECT_EQ(without_id(download("dl-1", remote("small.bin"), local("small.bin"))),
            json({{"error", "Transfer cancelled by user"}}));
  // The id decides, not the kind of work: this is a download as well, but its "del-" id is not
  // covered by the cancellation. It also creates the local file that the upload below sends.
  EXPECT_EQ(without_id(download("del-1", remote("small.bin"), local("small.bin"))), ok());
  bridge_->call("sftp_reset_cancel_transfers", json::object());
  EXPECT_EQ(without_id(upload("dl-1", local("small.bin"), remote("again.bin"))), ok());
  // The one event belongs to the upload that went through; the cancelled download under the same
  // id sent none.
  EXPECT_TRUE(progress("dl-1").size() == 1u);
}

}  // namespace
}  // namespace brinvale

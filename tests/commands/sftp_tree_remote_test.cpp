// The tree commands on a remote session, through brinvale-bridge against each test server.
// The server serves this machine's disk as the user brinvale-test, so the trees are made here
// and handed to that user; a folder left to root with no permissions is unreadable there.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/trees.h"
#include "support/files.h"
#include "support/peer_capabilities.h"
#include "support/remote_peer.h"
#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace testing;
using namespace std::chrono_literals;

// Gives the path and everything below it to the server's user.
void give_to_remote_user(const stdfs::path& path) {
  // getpwnam answers null when the machine has no such account. A failed ASSERT returns from this
  // helper alone, so the calling test goes on with trees the server's user may not be able to
  // change.
  const passwd* user = ::getpwnam(SshdPeer::kUser);
  ASSERT_NE(user, nullptr);
  // lchown changes a link itself and leaves its target's owner alone. Giving an item to another
  // user takes root's rights.
  ASSERT_EQ(::lchown(path.c_str(), user->pw_uid, user->pw_gid), 0);
  // symlink_status does not follow links, so a link to a folder ends here; the iterator below
  // would otherwise open the link's target as its starting point.
  if (!stdfs::is_directory(stdfs::symlink_status(path))) return;
  for (const auto& entry : stdfs::recursive_directory_iterator(path)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user->pw_uid, user->pw_gid), 0) << entry.path();
  }
}

// The order in a test matters: build the tree below root_, call hand_over(), then send commands.
// Whatever is made after hand_over() still belongs to the user running the tests, which is how the
// locked folders stay closed to the server; an item the server must change has to be handed over
// separately.
class RemoteTreeCommands : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    const std::string unavailable = peer_unavailable(GetParam());
    // A skip in SetUp keeps the test body from running, so the null peer_ and bridge_ are not
    // touched.
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    peer_ = std::make_unique<RemotePeer>(GetParam());
    // The home is prepared before the bridge process starts on it, so what the peer puts there is
    // in place from the bridge's first look.
    peer_->prepare_home(home_.path());
    bridge_ = std::make_unique<BridgeProcess>(home_.path());
    session_ = peer_->connect(*bridge_, ++id_);
    ASSERT_FALSE(session_.empty()) << "the session did not connect";
    // One level below work_, so that a test can place items beside the root and check that a
    // command on the root did not reach them.
    root_ = work_.path() / "root";
    stdfs::create_directories(root_);
  }

  // The answer ({"ok": ...} or {"error": ...}) and the events before it.
  CallRecord call(const std::string& cmd, json args) {
    // Filled in only when absent, which lets a case pass an unknown session of its own.
    if (!args.contains("sessionId")) args["sessionId"] = session_;
    auto record = call_collecting(*bridge_, ++id_, cmd, args);
    // Without the request's number the answer can be compared whole, as in json({{"ok",
    // nullptr}}).
    record.answer.erase("id");
    return record;
  }
  json answer(const std::string& cmd, json args) { return call(cmd, std::move(args)).answer; }

  // The server's path of an item of this machine's disk, and of one below the root.
  std::string on_server(const stdfs::path& path) const { return peer_->server_path(path); }
  std::string at(const std::string& relative) const { return on_server(root_ / relative); }
  // Covers work_ and not just root_, so items beside the root are the server user's too.
  void hand_over() { give_to_remote_user(work_.path()); }

  // Members are destroyed in reverse order: the bridge goes before the peer it is connected to,
  // and both go before the two folders.
  TempDir home_{"tree-home"};
  TempDir work_{"tree-remote"};
  stdfs::path root_;
  std::unique_ptr<RemotePeer> peer_;
  std::unique_ptr<BridgeProcess> bridge_;
  std::string session_;
  int id_ = 0;
};

// Each case runs once for each of the three kinds, and PeerName() supplies the ending of its test
// name.
INSTANTIATE_TEST_SUITE_P(Peers, RemoteTreeCommands, ::testing::Values(PeerKind::Sshd, PeerKind::VsftpdPlain, PeerKind::VsftpdTls),
                         PeerName());

TEST_P(RemoteTreeCommands, CrawlStreamsBatchesThatAddUpToTheAnswerAndReportsWhatItCouldNotRead) {
  // 5 x 4 x 5 makes the 100 files expected below, in 5 "d" folders and 20 "s" folders.
  for (int d = 0; d < 5; ++d) {
    for (int s = 0; s < 4; ++s) {
      for (int f = 0; f < 5; ++f) write_text(root_ / fmt::format("d{}/s{}/f{}.txt", d, s, f), "x");
    }
  }
  // The answer still has 100 files and a single failure, so a name with a backslash is left out
  // without being reported.
  write_text(root_ / "d0" / "x\\y", "hostile");  // a name that is a path on some systems
  write_text(root_ / "d1" / "a.skip", "ignored");
  // Must come before the locked folder is made: handed over, that folder would belong to the
  // server's user, who could then open it again.
  hand_over();
  const stdfs::path locked = root_ / "locked";
  write_text(locked / "hidden.txt", "unseen");
  ::chmod(locked.c_str(), 0);  // root's, and closed to the server's user

  // The arguments are untidy on purpose: a slash after the root, blanks around the target and a
  // pattern in capitals. The crawl has to give "/dl/root/..." all the same and match "a.skip"
  // against "*.SKIP".
  auto record = call("sftp_crawl_remote_paths", {{"paths", {on_server(root_) + "/"}},
                                                 {"targetLocalDir", " /dl/ "},
                                                 {"ignorePatterns", {"*.SKIP"}},
                                                 {"crawlId", "crawl-1"}});
  ASSERT_TRUE(record.answer.contains("ok")) << record.answer;
  const json& result = record.answer["ok"];
  ASSERT_EQ(result["files"].size(), 100u) << result;
  // The root, 5 "d" folders, 20 "s" folders and the locked one: 27. A folder counts once it is
  // seen, even if it cannot be read.
  EXPECT_EQ(result["directories"].size(), 1u + 5u + 20u + 1u);

  // The batches are joined in order of arrival, and the comparison with the answer's list is by
  // order too, so a lost, repeated or reordered file shows.
  json streamed = json::array();
  json last_batch, first_progress, last_progress;
  for (const auto& event : record.events) {
    if (event["event"] == "sftp:crawl:remote_batch") {
      EXPECT_EQ(event["payload"]["crawl_id"], "crawl-1");
      for (const auto& task : event["payload"]["files"]) streamed.push_back(task);
      last_batch = event["payload"];
    } else if (event["event"] == "sftp:crawl:progress") {
      // A json value starts as null, which marks that no progress event has come yet. The first
      // one must report zero files and folders.
      if (first_progress.is_null()) first_progress = event["payload"];
      last_progress = event["payload"];
    }
  }
  EXPECT_EQ(streamed, result["files"]);
  EXPECT_EQ(last_batch["total_files"], 100);
  EXPECT_EQ(first_progress, json({{"scan_type", "download"}, {"files", 0}, {"directories", 0}}));
  EXPECT_EQ(last_progress, json({{"scan_type", "download"}, {"files", 100}, {"directories", 27}}));

  // Every destination lies below the target, one component per listed name.
  const std::string below = "/dl/root/";
  for (const auto& task : result["files"]) {
    const std::string local = task["local_path"];
    EXPECT_TRUE(local.starts_with(below)) << local;
    EXPECT_EQ(local.find('\\'), std::string::npos) << local;
    EXPECT_EQ(local.find("/../"), std::string::npos) << local;
    EXPECT_NE(task["file_name"], "a.skip");
    // The remote path loses the root and the slash after it: "<root>/d0/s1/f2.txt" becomes
    // "d0/s1/f2.txt" and is expected at "/dl/root/d0/s1/f2.txt".
    EXPECT_EQ(task["local_path"], "/dl/root/" + task["remote_path"].get<std::string>().substr(on_server(root_).size() + 1));
  }
  // An unreadable folder below the start does not fail the crawl; it becomes one entry here, with
  // the place it would have had locally.
  ASSERT_EQ(result["failed"].size(), 1u) << result["failed"];
  EXPECT_EQ(result["failed"][0]["source_path"], on_server(locked));
  EXPECT_EQ(result["failed"][0]["destination_path"], "/dl/root/locked");
  EXPECT_EQ(result["failed"][0]["dir_name"], "locked");
  EXPECT_NE(result["failed"][0]["error"], "");
}

TEST_P(RemoteTreeCommands, CrawlFailuresAndSessionsItCannotUse) {
  // A plain return counts as a pass for this peer, not as a skip.
  if (testing::lacks(GetParam(), testing::Capability::SftpCrawlFailures)) return;
  hand_over();
  const stdfs::path locked = root_ / "top-locked";
  stdfs::create_directories(locked);
  ::chmod(locked.c_str(), 0);
  // The same kind of folder that was a mere entry in "failed" is an error of the whole command
  // when it is the path asked for.
  auto unreadable = answer("sftp_crawl_remote_paths", {{"paths", {on_server(locked)}}, {"targetLocalDir", "/dl"}});
  ASSERT_TRUE(unreadable.contains("error")) << unreadable;
  EXPECT_TRUE(unreadable["error"].get<std::string>().starts_with("Failed to read remote directory '" + on_server(locked) + "': "))
      << unreadable;
  // A path that does not exist has a different text from one that cannot be read. Only the start
  // is compared, since the rest is the server's own wording.
  auto missing = answer("sftp_crawl_remote_paths", {{"paths", {at("absent")}}, {"targetLocalDir", "/dl"}});
  EXPECT_TRUE(missing["error"].get<std::string>().starts_with("Failed to access remote path '" + at("absent") + "' (read_dir: "))
      << missing;
  // A crawl takes the cancel-all flag at its start; a reset serves later crawls only.
  write_text(root_ / "one" / "f.txt", "f");
  // Made after hand_over(), so it needs handing over by itself.
  give_to_remote_user(root_ / "one");
  // No transfer is running here. The flag outlasts the command, so the next crawl is refused until
  // the reset, and the same request then finds its one file.
  answer("sftp_cancel_all_transfers", json::object());
  EXPECT_EQ(answer("sftp_crawl_remote_paths", {{"paths", {at("one")}}, {"targetLocalDir", "/dl"}}),
            json({{"error", "Download crawl cancelled by user"}}));
  answer("sftp_reset_cancel_transfers", json::object());
  EXPECT_EQ(answer("sftp_crawl_remote_paths", {{"paths", {at("one")}}, {"targetLocalDir", "/dl"}})["ok"]["files"].size(), 1u);
  // FTP sessions are not served yet: an FTP id is as unknown as any other.
  for (const char* id : {"ftp-1234", "nope"}) {
    // The empty path list gives the crawl nothing to read, yet the unknown session is still an
    // error.
    auto record = call("sftp_crawl_remote_paths", {{"sessionId", id}, {"paths", json::array()}, {"targetLocalDir", "/dl"}});
    EXPECT_EQ(record.answer, json({{"error", std::string("Session '") + id + "' not found"}}));
    // The session's shell may still be talking (its prompt comes when it comes); the crawl
    // itself says nothing.
    for (const auto& event : record.events) {
      EXPECT_FALSE(event["event"].get<std::string>().starts_with("sftp:crawl")) << event;
    }
  }
}

TEST_P(RemoteTreeCommands, MovesStopAtAFolderMovedIntoItselfAndCopiesRefuseBeforeRunning) {
  if (testing::lacks(GetParam(), testing::Capability::ServerFolderCopies)) return;
  stdfs::create_directories(root_ / "a" / "b" / "c");
  write_text(root_ / "x" / "1", "one");
  write_text(root_ / "a" / "b" / "inside.txt", "in");
  hand_over();
  // Entries are handled in turn: "x/1" moves first, then "a/b" would become "a/b/c/b", which lies
  // inside itself. The error stops the command without undoing the first move.
  EXPECT_EQ(answer("sftp_move_remote_paths", {{"paths", {at("x/1"), at("a/b")}}, {"targetDir", at("a/b/c")}}),
            json({{"error", "Cannot move '" + at("a/b") + "' into its own subdirectory '" + at("a/b/c/b") + "'"}}));
  EXPECT_EQ(file_contents(root_ / "a/b/c/1"), "one");  // the entry before it was moved
  EXPECT_TRUE(stdfs::exists(root_ / "a/b/inside.txt"));

  // Here the good entry also comes first, but "a/b/1" must not appear: a copy checks the whole
  // list before it copies anything.
  EXPECT_EQ(answer("sftp_copy_remote_paths", {{"paths", {at("a/b/c/1"), at("a/b")}}, {"targetDir", at("a/b")}}),
            json({{"error", "Cannot copy '" + at("a/b") + "' into its own subdirectory '" + at("a/b/b") + "'"}}));
  EXPECT_FALSE(stdfs::exists(root_ / "a/b/1"));

  stdfs::create_directories(root_ / "into");
  give_to_remote_user(root_ / "into");
  // The blank entry is passed over and the target's last slash is dropped. The copied folder
  // includes "c/1", which the earlier move put there.
  EXPECT_EQ(answer("sftp_copy_remote_paths", {{"paths", {at("a/b"), " "}}, {"targetDir", at("into") + "/"}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(file_contents(root_ / "into/b/inside.txt"), "in");
  EXPECT_EQ(file_contents(root_ / "into/b/c/1"), "one");
  EXPECT_TRUE(stdfs::exists(root_ / "a/b/inside.txt"));

  auto failed_copy = answer("sftp_copy_remote_paths", {{"paths", {at("not-there")}}, {"targetDir", at("into")}});
  // An SSH server copies with its own cp, whose words come after the command's.
  const std::string copy_failed = expected(GetParam(), PeerTexts{{PeerKind::Sshd, "Failed to copy remote files: cp: "}});
  EXPECT_TRUE(failed_copy.value("error", "").starts_with(copy_failed)) << failed_copy;

  // The destination "a/b" exists and is not empty, so the rename is refused instead of merging the
  // two folders.
  auto onto = answer("sftp_move_remote_paths", {{"paths", {at("into/b")}}, {"targetDir", at("a")}});
  EXPECT_TRUE(onto.value("error", "").starts_with("Failed to rename remote item: ")) << onto;
}

TEST_P(RemoteTreeCommands, DuplicatingTwiceKeepsBothCopies) {
  if (testing::lacks(GetParam(), testing::Capability::ServerFolderCopies)) return;
  write_text(root_ / "report.txt", "v1");
  write_text(root_ / "photos" / "p.jpg", "jpeg");
  hand_over();
  // The second pass finds " - Copy" taken and must go on to " - Copy 2".
  for (const char* suffix : {" - Copy", " - Copy 2"}) {
    // A null newName asks for a generated name. The suffix goes before the extension: "report.txt"
    // gives "report - Copy.txt".
    EXPECT_EQ(answer("sftp_duplicate_remote_path", {{"path", at("report.txt")}, {"newName", nullptr}}),
              json({{"ok", at(std::string("report") + suffix + ".txt")}}));
    EXPECT_EQ(answer("sftp_duplicate_remote_path", {{"path", at("photos") + "/"}}),
              json({{"ok", at(std::string("photos") + suffix)}}));
  }
  for (const char* copy : {"report - Copy.txt", "report - Copy 2.txt"}) EXPECT_EQ(file_contents(root_ / copy), "v1");
  for (const char* copy : {"photos - Copy", "photos - Copy 2"}) {
    EXPECT_EQ(file_contents(root_ / copy / "p.jpg"), "jpeg") << copy;
    // A recursive copy onto an existing folder puts the source inside it, which would leave
    // "photos - Copy/photos".
    EXPECT_FALSE(stdfs::exists(root_ / copy / "photos")) << "a copy went into an earlier one";
  }
  // The error quotes the name exactly as sent, blanks included. Had it been accepted, the copy
  // would have landed beside the root, where the next check looks.
  EXPECT_EQ(answer("sftp_duplicate_remote_path", {{"path", at("report.txt")}, {"newName", "  ../escape.txt "}}),
            json({{"error", "Invalid name '  ../escape.txt '"}}));
  EXPECT_FALSE(stdfs::exists(work_.path() / "escape.txt"));
}

TEST_P(RemoteTreeCommands, ACancelledDeletionStopsAndCancelAllDoesNot) {
  make_wide_tree(root_ / "small", 300);
  make_wide_tree(root_ / "big", 5000);
  hand_over();
  // Cancel-all is for transfers: a deletion started under it runs to its end.
  EXPECT_EQ(answer("sftp_cancel_all_transfers", json::object()), json({{"ok", nullptr}}));
  EXPECT_EQ(answer("sftp_remove_remote_dir", {{"path", at("small")}, {"deletionId", "del-small"}}),
            json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(root_ / "small"));
  // Clears the cancel-all flag, so that the stop tested next can come from the cancel by id alone.
  answer("sftp_reset_cancel_transfers", json::object());

  // The number is kept because the answer has to be picked out from other messages later. The
  // request goes out with send(), as waiting for the answer would leave no time to cancel.
  const int removal = ++id_;
  bridge_->send({{"id", removal},
                 {"cmd", "sftp_remove_remote_dir"},
                 {"args", {{"sessionId", session_}, {"path", at("big")}, {"deletionId", "del-big"}}}});
  // Cancel once the walk is well under way.
  for (int i = 0; i < 2000 && regular_files_below(root_ / "big") > 4500; ++i) std::this_thread::sleep_for(5ms);
  // A deletion is cancelled through the transfer command, with its deletionId given as the
  // transferId.
  bridge_->send({{"id", ++id_}, {"cmd", "sftp_cancel_transfer"}, {"args", {{"transferId", "del-big"}}}});
  json answered;
  // Events and the answer to the cancel arrive on the same stream and are passed over.
  for (;;) {
    auto message = bridge_->read_message(30s);
    if (message.contains("id") && message["id"] == removal) {
      answered = message;
      break;
    }
  }
  EXPECT_EQ(answered["error"], "Deletion cancelled by user") << answered;
  // Files must remain, or the deletion had finished and the cancel proved nothing.
  const std::size_t left = regular_files_below(root_ / "big");
  EXPECT_GT(left, 0u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(regular_files_below(root_ / "big"), left) << "removals went on after the answer";
  // The id stays cancelled until a reset.
  EXPECT_EQ(answer("sftp_remove_remote_file", {{"path", at("big/d0/f0")}, {"deletionId", "del-big"}}),
            json({{"error", "Deletion cancelled by user"}}));
}

TEST_P(RemoteTreeCommands, LinksInsideADeletedTreeGoAndTheirTargetsStay) {
  write_text(work_.path() / "outside" / "keep.txt", "keep");
  // Two trees, because deletion has two ways: the walk, and the one chosen by useFastRm. Each tree
  // has a link to a folder and a link to a file.
  for (const char* tree : {"walked", "fast"}) {
    write_text(root_ / tree / "sub" / "file.txt", "x");
    stdfs::create_directory_symlink(work_.path() / "outside", root_ / tree / "sub" / "to-outside");
    stdfs::create_symlink(work_.path() / "outside" / "keep.txt", root_ / tree / "to-file");
  }
  // The targets are handed over as well, so the server's user could delete them; their survival is
  // not owed to permissions.
  hand_over();
  EXPECT_EQ(answer("sftp_remove_remote_dir", {{"path", at("walked") + "//"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(answer("sftp_remove_remote_dir", {{"path", at("fast")}, {"useFastRm", true}, {"deletionId", nullptr}}),
            json({{"ok", nullptr}}));
  // symlink_status sees the item itself. A plain exists() follows links and would call a leftover
  // broken link gone.
  for (const char* tree : {"walked", "fast"}) EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / tree))) << tree;
  EXPECT_EQ(file_contents(work_.path() / "outside" / "keep.txt"), "keep");

  // The path is judged before the session is looked up: the session is unknown too, but the error
  // is about the path.
  EXPECT_EQ(answer("sftp_remove_remote_dir", {{"sessionId", "unknown"}, {"path", "///"}}),
            json({{"error", "Cannot delete root or empty directory"}}));
  // rfind(text, 0) looks at position 0 alone, so a result of 0 means that the error starts with
  // the text.
  EXPECT_EQ(answer("sftp_remove_remote_file", {{"path", at("nothing-here")}})["error"].get<std::string>().rfind(
                testing::expected(GetParam(), "file removal refused", at("nothing-here")), 0),
            0u);
}

TEST_P(RemoteTreeCommands, ALinkToAFolderNamedForDeletionGoesAndItsFolderStays) {
  write_text(work_.path() / "target" / "keep.txt", "keep");
  write_text(work_.path() / "target" / "inner" / "deep.txt", "deep");
  for (const char* link : {"walked-link", "fast-link"}) stdfs::create_directory_symlink(work_.path() / "target", root_ / link);
  hand_over();
  // With the slash kept, path lookup would go through the link to the folder behind it, and that
  // folder's contents would be what gets deleted.
  EXPECT_EQ(answer("sftp_remove_remote_dir", {{"path", at("walked-link") + "/"}}), json({{"ok", nullptr}}));
  EXPECT_EQ(answer("sftp_remove_remote_dir", {{"path", at("fast-link")}, {"useFastRm", true}, {"deletionId", nullptr}}),
            json({{"ok", nullptr}}));
  for (const char* link : {"walked-link", "fast-link"}) EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / link))) << link;
  EXPECT_EQ(file_contents(work_.path() / "target" / "keep.txt"), "keep");
  EXPECT_EQ(file_contents(work_.path() / "target" / "inner" / "deep.txt"), "deep");
}

TEST_P(RemoteTreeCommands, BatchCreatesEveryListedFolder) {
  hand_over();
  // "n/a/b" needs its missing parents made, "n/" exists by the time it is reached, and "n/c" has
  // blanks around it. The empty entry and "/" must not cause an error.
  EXPECT_EQ(answer("sftp_batch_create_remote_dirs",
                   {{"paths", {at("n/a/b"), at("n") + "/", " " + at("n/c") + " ", "", "/"}}}),
            json({{"ok", nullptr}}));
  for (const char* folder : {"n/a/b", "n/c"}) EXPECT_TRUE(stdfs::is_directory(root_ / folder)) << folder;
  // An empty list needs no session; a list does.
  EXPECT_EQ(answer("sftp_batch_create_remote_dirs", {{"sessionId", "nope"}, {"paths", json::array()}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(answer("sftp_batch_create_remote_dirs", {{"sessionId", "nope"}, {"paths", {"/x"}}}),
            json({{"error", "Session 'nope' not found"}}));
}

}  // namespace
}  // namespace brinvale

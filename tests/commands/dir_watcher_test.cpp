// Directory watchers through the bridge against the real sshd: what is written, renamed,
// copied or moved into a watched folder reaches the server byte for byte; ignored names, a
// link to a file outside the folder and a paused pairing stay local; a file that cannot be
// read is reported; the end of the session ends its pairings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "commands/bridge_events.h"
#include "commands/remote_bridge.h"
#include "support/trees.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::RemoteBridge;
using testing::TempDir;

// Against every kind of server: the watcher uploads through the session's file system.
class DirWatchers : public ::testing::TestWithParam<testing::PeerKind> {
 protected:
  // A skip or a failed ASSERT in here keeps the test body from running, so the tests may use
  // remote_ and events_ without checking for null.
  void SetUp() override {
    const std::string unavailable = testing::peer_unavailable(GetParam());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    // The folder is made by the test process; the server's user must own it before anything can be
    // uploaded into it.
    testing::give_to_server_user(remote_dir_.path());
    remote_ = std::make_unique<RemoteBridge>(GetParam());
    ASSERT_TRUE(remote_->connected());
    events_ = std::make_unique<testing::EventedBridge>(remote_->process());
  }

  json call(const std::string& cmd, const json& args) { return events_->call(cmd, args); }
  // True once `done` holds, false if `limit` passes first. Suited to things that must happen; for
  // things that must not happen the tests use settle.
  bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return events_->wait_until(done, limit);
  }
  // Gives late events time to arrive before a test checks that nothing more came. There is no
  // condition to wait for in that case, so the time is a plain allowance.
  void settle(std::chrono::milliseconds time = std::chrono::milliseconds(1500)) { events_->settle(time); }

  // The remote folder as the server names it.
  std::string remote_root() const { return remote_->peer().server_path(remote_dir_.path()); }

  // The doubled slash at the end of the remote folder is deliberate: the events must still name
  // "root/a.txt" with a single slash. Null patterns ask for the default list.
  json start(const json& patterns = nullptr) {
    return call("sftp_start_dir_watcher", {{"sessionId", remote_->session()},
                                           {"localDir", local_.path().string()},
                                           {"remoteDir", remote_root() + "//"},
                                           {"ignorePatterns", patterns}});
  }

  // The files on the server equal these (relative path -> bytes), folders left out.
  bool server_has(const std::map<std::string, std::string>& want) const {
    std::map<std::string, std::string> files;
    // Reads the folder straight from the disk, not through the session, so the check does not
    // depend on the code under test.
    for (auto& [path, content] : testing::tree_of(remote_dir_.path())) {
      // Folders appear with the content "dir". The second test keeps a real file that happens to
      // contain just that word.
      if (content != "dir" || !stdfs::is_directory(remote_dir_.path() / path)) files[path] = content;
    }
    // Equality of the whole maps: a surplus file on the server fails it as much as a missing or
    // different one.
    return files == want;
  }

  std::vector<json> events_with(const std::string& relative) const {
    return events_->payloads("dir-watcher:event", "relative_path", relative);
  }

  // events_ works on the process of remote_, so it is declared after it and destroyed before it.
  // Both folders outlive the bridge.
  TempDir local_{"watch-local"};
  TempDir remote_dir_{"watch-remote"};
  std::unique_ptr<RemoteBridge> remote_;
  std::unique_ptr<testing::EventedBridge> events_;
};

TEST_P(DirWatchers, WritesReachTheServerAndIgnoredNamesStayLocal) {
  const json started = start();
  ASSERT_TRUE(started.contains("ok")) << started;
  const json& pairing = started["ok"];
  EXPECT_TRUE(pairing["id"].get<std::string>().starts_with("watch-"));
  // The defaults used when the caller passes null.
  EXPECT_EQ(pairing["ignore_patterns"],
            json::array({".git", "node_modules", ".vscode", ".idea", "target", "dist", "build", "*.log"}));
  EXPECT_EQ(pairing["status"], "watching");
  EXPECT_EQ(pairing["files_uploaded"], 0);
  // The same strings again: the same pairing, nothing new started.
  EXPECT_EQ(start()["ok"]["id"], pairing["id"]);

  // Several of these match no listed pattern, such as "notes.swp", "x.tmp", "backup~" and
  // ".#lock", so they are ignored by a rule apart from the list. "README.LOG" shows that "*.log"
  // disregards case, and "sub/target/t.bin" that a folder name counts at any depth.
  for (const char* ignored : {"notes.swp", "x.tmp", "a.log", "README.LOG", "backup~", ".#lock", ".goutputstream-ABC",
                              "node_modules/pkg/index.js", ".git/HEAD", "build/out.o", "sub/target/t.bin"}) {
    testing::write_text(local_.path() / ignored, "local only");
  }
  testing::write_text(local_.path() / "a.txt", "alpha\n");
  // The length is given because the text begins with a zero byte, which would otherwise end it.
  // The bytes show that content is not treated as text.
  testing::write_text(local_.path() / "sub" / "b.txt", std::string("\0\x01\xff", 3));
  const std::map<std::string, std::string> want{{"a.txt", "alpha\n"}, {"sub/b.txt", std::string("\0\x01\xff", 3)}};
  EXPECT_TRUE(wait_until([&] { return server_has(want); })) << testing::tree_of(remote_dir_.path()).size();
  // The ignored files were written first but could still arrive late, so the same comparison is
  // repeated after a pause.
  settle();
  EXPECT_TRUE(server_has(want));

  const auto a_events = events_with("a.txt");
  // One upload gives "syncing" and then "uploaded". A second batch adds more events, so only the
  // lower bound, the first and the last are fixed.
  ASSERT_GE(a_events.size(), 2u);
  EXPECT_EQ(a_events.front()["status"], "syncing");
  EXPECT_EQ(a_events.back()["status"], "uploaded");
  EXPECT_EQ(a_events.back()["remote_path"], remote_root() + "/a.txt");
  EXPECT_EQ(a_events.back()["watcher_id"], pairing["id"]);
  const json listed = call("sftp_list_dir_watchers", {{"sessionId", remote_->session()}});
  ASSERT_EQ(listed["ok"].size(), 1u) << listed;
  // A file whose events fall into two batches goes up twice: each upload counts.
  std::size_t uploads = 0;
  for (const char* relative : {"a.txt", "sub/b.txt"}) {
    for (const auto& e : events_with(relative)) uploads += e["status"] == "uploaded" ? 1 : 0;
  }
  EXPECT_GE(uploads, 2u);
  EXPECT_EQ(listed["ok"][0]["files_uploaded"], uploads);
  // Either file may have been the last, so only the presence of a name is checked.
  EXPECT_EQ(listed["ok"][0]["last_synced_file"].is_string(), true);
  EXPECT_EQ(listed["ok"][0]["status"], "watching");
  // An unknown session gives an empty list and not an error.
  EXPECT_EQ(call("sftp_list_dir_watchers", {{"sessionId", "other"}}), json({{"ok", json::array()}}));
}

TEST_P(DirWatchers, RenamesCopiesAndMovesOfWholeFolders) {
  ASSERT_TRUE(start(json::array()).contains("ok"));
  TempDir outside("watch-outside");
  // An editor's save: a temporary file renamed over the real name.
  testing::write_text(local_.path() / "doc.txt", "first");
  // The temporary name may be noticed before the rename, but it must not remain on the server:
  // `want` has no entry for it.
  testing::write_text(local_.path() / ".doc.txt.swx", "second version");
  stdfs::rename(local_.path() / ".doc.txt.swx", local_.path() / "doc.txt");
  // A folder copied in whole, and another moved in from outside.
  testing::write_text(outside.path() / "copied" / "one.txt", "1");
  testing::write_text(outside.path() / "copied" / "deep" / "two.txt", "22");
  // The copy makes a folder and fills it at once, so files can be there before the new folder is
  // being watched. They must be found all the same.
  stdfs::copy(outside.path() / "copied", local_.path() / "copied", stdfs::copy_options::recursive);
  testing::write_text(outside.path() / "moved" / "x" / "y" / "three.txt", "333");
  // The tree arrives in one step and no file inside it is written, so its files have to be found
  // by looking into the folder. rename works only within one file system.
  stdfs::rename(outside.path() / "moved", local_.path() / "moved");
  // A new folder with files written at once into it.
  stdfs::create_directories(local_.path() / "fresh" / "a");
  testing::write_text(local_.path() / "fresh" / "a" / "four.txt", "4444");

  const std::map<std::string, std::string> want{{"doc.txt", "second version"},  {"copied/one.txt", "1"},
                                                {"copied/deep/two.txt", "22"},   {"moved/x/y/three.txt", "333"},
                                                {"fresh/a/four.txt", "4444"}};
  EXPECT_TRUE(wait_until([&] { return server_has(want); })) << testing::tree_of(remote_dir_.path()).size();
  // A file written later in a folder that was moved in is seen too.
  testing::write_text(local_.path() / "moved" / "x" / "later.txt", "late");
  // The folder "x" came in as part of a moved tree, so this passes only if nested folders of such
  // a tree are watched as well as uploaded.
  auto more = want;
  more["moved/x/later.txt"] = "late";
  EXPECT_TRUE(wait_until([&] { return server_has(more); }));
}

TEST_P(DirWatchers, FiveThousandFilesAtOnce) {
  ASSERT_TRUE(start().contains("ok"));
  std::map<std::string, std::string> want;
  // Spreads the files over 50 folders of 100 each. File 1234 goes to "bulk/d34/f1234.txt" and
  // holds "file 1234" and 34 times 'x', as 1234 % 300 is 34. The number in the text makes every
  // content unique, so a mix-up of two files is noticed.
  for (int i = 0; i < 5000; ++i) {
    const std::string relative = "bulk/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".txt";
    const std::string content = "file " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x');
    testing::write_text(local_.path() / relative, content);
    want[relative] = content;
  }
  // Far more than the usual 20 seconds, as each file is a separate upload.
  EXPECT_TRUE(wait_until([&] { return server_has(want); }, std::chrono::seconds(180)))
      << testing::tree_of(remote_dir_.path()).size();
}

TEST_P(DirWatchers, LinksLeadingOutsideAndUnreadableFiles) {
  TempDir outside("watch-secret");
  testing::write_text(outside.path() / "id_ed25519", "PRIVATE KEY");
  ASSERT_TRUE(start().contains("ok"));
  // Two ways out of the watched folder: a link to a single file and a link to a whole folder.
  // Neither may put anything on the server.
  stdfs::create_symlink(outside.path() / "id_ed25519", local_.path() / "key");
  stdfs::create_symlink(outside.path(), local_.path() / "secrets");
  testing::write_text(local_.path() / "inside.txt", "inner");
  // This link stays inside the folder, so it is uploaded under its own name with the content of
  // its target.
  stdfs::create_symlink("inside.txt", local_.path() / "alias.txt");
  // A named pipe cannot be uploaded: the pairing says so instead of "syncing" for ever.
  ASSERT_EQ(::mkfifo((local_.path() / "pipe").c_str(), 0644), 0);
  const std::map<std::string, std::string> want{{"inside.txt", "inner"}, {"alias.txt", "inner"}};
  // Both conditions are needed: the two files may be complete before the pipe's second event has
  // come, and the checks below index that event.
  EXPECT_TRUE(wait_until([&] { return server_has(want) && events_with("pipe").size() >= 2; }));
  settle();
  EXPECT_TRUE(server_has(want));
  const auto pipe_events = events_with("pipe");
  // Exactly two events, the second an error: after the pause this also shows that the pipe is not
  // tried again and again.
  ASSERT_EQ(pipe_events.size(), 2u);
  EXPECT_EQ(pipe_events[1]["status"], "error");
  const std::string error = pipe_events[1]["error"];
  EXPECT_TRUE(error.starts_with("Failed to read local file '" + (local_.path() / "pipe").string() + "': ")) << error;
  EXPECT_TRUE(events_with("key").empty());
  // A null session lists the pairings of all sessions.
  const json listed = call("sftp_list_dir_watchers", {{"sessionId", nullptr}});
  // The failure of one file marks the pairing as a whole and leaves its message there, although
  // the other files went up.
  EXPECT_EQ(listed["ok"][0]["status"], "error");
  EXPECT_EQ(listed["ok"][0]["error"], error);
}

TEST_P(DirWatchers, PauseResumeStopAndDisconnect) {
  const json started = start();
  const std::string id = started["ok"]["id"];
  // An unknown id is an error here, whereas stopping an unknown watcher further down succeeds with
  // null.
  EXPECT_EQ(call("sftp_toggle_dir_watcher", {{"watcherId", "watch-none"}, {"enabled", false}}),
            json({{"error", "Directory watcher 'watch-none' not found"}}));
  const json paused = call("sftp_toggle_dir_watcher", {{"watcherId", id}, {"enabled", false}});
  EXPECT_EQ(paused["ok"]["status"], "paused");
  EXPECT_EQ(paused["ok"]["enabled"], false);
  // Pausing a paused pairing changes nothing and answers with the same record.
  EXPECT_EQ(call("sftp_toggle_dir_watcher", {{"watcherId", id}, {"enabled", false}}), paused);
  settle(std::chrono::milliseconds(700));  // the task sees its flag within 500 ms
  testing::write_text(local_.path() / "while-paused.txt", "no");
  settle();
  // An empty map means that no file at all has arrived.
  EXPECT_TRUE(server_has({}));
  const json resumed = call("sftp_toggle_dir_watcher", {{"watcherId", id}, {"enabled", true}});
  EXPECT_EQ(resumed["ok"]["status"], "watching");
  testing::write_text(local_.path() / "after.txt", "yes");
  // The comparison is exact, so it also shows that "while-paused.txt" is not caught up on after
  // resuming.
  EXPECT_TRUE(wait_until([&] { return server_has({{"after.txt", "yes"}}); }));

  // Start refusals.
  const std::string missing = (local_.path() / "missing").string();
  // In these three refusals one argument is wrong at a time, and the message names it. None of
  // them may leave a pairing behind, which the count of two below confirms.
  EXPECT_EQ(call("sftp_start_dir_watcher", {{"sessionId", remote_->session()}, {"localDir", missing}, {"remoteDir", "/"}}),
            json({{"error", "Local directory '" + missing + "' does not exist"}}));
  const std::string file = (local_.path() / "after.txt").string();
  EXPECT_EQ(call("sftp_start_dir_watcher", {{"sessionId", remote_->session()}, {"localDir", file}, {"remoteDir", "/"}}),
            json({{"error", "'" + file + "' is not a directory"}}));
  EXPECT_EQ(call("sftp_start_dir_watcher", {{"sessionId", "nope"}, {"localDir", local_.path().string()}, {"remoteDir", "/"}}),
            json({{"error", "Session 'nope' is not connected"}}));

  // A second pairing, paused; the end of the session removes both.
  TempDir other("watch-other");
  const json second = call("sftp_start_dir_watcher", {{"sessionId", remote_->session()},
                                                     {"localDir", other.path().string()},
                                                     {"remoteDir", remote_root()}});
  // One pairing is running and one paused when the session ends, so both states are covered by the
  // clean-up.
  call("sftp_toggle_dir_watcher", {{"watcherId", second["ok"]["id"]}, {"enabled", false}});
  EXPECT_EQ(call("sftp_list_dir_watchers", {{"sessionId", nullptr}})["ok"].size(), 2u);
  EXPECT_EQ(call("sftp_stop_dir_watcher", {{"watcherId", "watch-unknown"}}), json({{"ok", nullptr}}));
  // The peer supplies the name of the command, as it depends on the kind of server.
  call(remote_->peer().disconnect_command(), {{"sessionId", remote_->session()}});
  EXPECT_EQ(call("sftp_list_dir_watchers", {{"sessionId", nullptr}}), json({{"ok", json::array()}}));
  // The local folder still exists, so only the end of the watcher keeps this file from being
  // uploaded.
  testing::write_text(local_.path() / "after-end.txt", "gone");
  settle();
  EXPECT_TRUE(server_has({{"after.txt", "yes"}}));
}

INSTANTIATE_TEST_SUITE_P(Peers, DirWatchers, ::testing::Values(testing::PeerKind::Sshd), testing::PeerName());

}  // namespace
}  // namespace brinvale

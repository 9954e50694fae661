// External edits through the bridge against the real sshd, with stub editors on PATH that
// write down what they were started with: the staged copy in its private folder, one upload
// per burst of saves, saves by rename, re-opening, stopping, the end of the session, a
// failed upload that keeps the staged copy, and a staging folder that is not ours.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "commands/bridge_events.h"
#include "commands/remote_bridge.h"
#include "support/trees.h"
#include "support/bridge_process.h"
#include "support/files.h"
#include "support/remote_peer.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

constexpr const char* kEditor = "brinvale-stub-editor";

std::string read_file(const stdfs::path& path) { return testing::file_contents(path); }

// Against every kind of server: the edits download and upload through the session's file system.
class ExternalEdits : public ::testing::TestWithParam<testing::PeerKind> {
 protected:
  void SetUp() override {
    const std::string unavailable = testing::peer_unavailable(GetParam());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    // The editors write one line per start: their name and the file they were given.
    for (const char* name : {kEditor, "xdg-open"}) {
      const stdfs::path script = stubs_.path() / name;
      testing::write_text(script, std::string("#!/bin/sh\nprintf '%s %s\\n' ") + name + " \"$1\" >> " +
                             (stubs_.path() / "started").string() + "\n");
      stdfs::permissions(script, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::others_read);
    }
    testing::write_text(remote_.path() / "notes.txt", "original\n");
    testing::give_to_server_user(remote_.path());
    peer_ = std::make_unique<testing::RemotePeer>(GetParam());
    peer_->prepare_home(home_.path());
    bridge_ = std::make_unique<testing::BridgeProcess>(home_.path());
    session_ = peer_->connect(*bridge_, 1);
    ASSERT_FALSE(session_.empty());
    events_ = std::make_unique<testing::EventedBridge>(*bridge_);
  }

  json call(const std::string& cmd, const json& args) { return events_->call(cmd, args); }
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return events_->wait_until(done, limit);
  }
  void settle(std::chrono::milliseconds time) { events_->settle(time); }

  std::vector<std::string> statuses(const std::string& edit_id) const {
    std::vector<std::string> found;
    for (const auto& payload : events_->payloads("external-edit:status", "id", edit_id)) found.push_back(payload["status"]);
    return found;
  }

  json start(const std::string& remote_path, const json& editor = kEditor) {
    return call("sftp_start_external_edit", {{"sessionId", session_}, {"remotePath", remote_path}, {"preferredEditor", editor}});
  }

  // The remote file as the server names it.
  std::string on_server(const stdfs::path& local) const { return peer_->server_path(local); }

  stdfs::path staging_root() const { return home_.path() / "tmp" / "brinvale_ext_edits"; }

  TempDir stubs_{"edit-stubs"};
  testing::ScopedEnv path_{"PATH", stubs_.path().string() + ":" + std::string(std::getenv("PATH"))};
  TempDir home_{"edit-home"};
  TempDir remote_{"edit-remote"};
  std::unique_ptr<testing::RemotePeer> peer_;
  std::unique_ptr<testing::BridgeProcess> bridge_;
  std::string session_;
  std::unique_ptr<testing::EventedBridge> events_;
};

TEST_P(ExternalEdits, SavesReachTheServerOncePerBurst) {
  const std::string remote_file = on_server(remote_.path() / "notes.txt");
  const json started = start(remote_file);
  ASSERT_TRUE(started.contains("ok")) << started;
  const json edit = started["ok"];
  const std::string id = edit["id"];
  const stdfs::path staged = edit["local_path"].get<std::string>();
  EXPECT_TRUE(id.starts_with("ext-"));
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(edit["filename"], "notes.txt");
  EXPECT_EQ(edit["status"], "watching");
  EXPECT_EQ(staged, stdfs::canonical(staging_root()) / session_ / id / "notes.txt");
  EXPECT_EQ(read_file(staged), "original\n");
  struct stat st {};
  ASSERT_EQ(::lstat(staging_root().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string started_line = std::string(kEditor) + " " + staged.string() + "\n";
  EXPECT_TRUE(wait_until([&] { return read_file(stubs_.path() / "started") == started_line; }));

  // A burst of saves: one upload.
  for (int i = 1; i <= 5; ++i) {
    testing::write_text(staged, "save " + std::to_string(i) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  EXPECT_TRUE(wait_until([&] { return statuses(id).size() >= 2; }));
  settle(std::chrono::milliseconds(1500));
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"syncing", "synced"}));
  EXPECT_EQ(read_file(remote_.path() / "notes.txt"), "save 5\n");

  // A save by rename: the editor writes a new file and moves it over the old one.
  testing::write_text(staged.parent_path() / ".notes.txt.new", "renamed into place\n");
  stdfs::rename(staged.parent_path() / ".notes.txt.new", staged);
  EXPECT_TRUE(wait_until([&] { return statuses(id).size() >= 4; }));
  EXPECT_EQ(statuses(id).back(), "synced");
  EXPECT_EQ(read_file(remote_.path() / "notes.txt"), "renamed into place\n");

  // The same file again: the live edit, opened once more; an editor that cannot start gives
  // way to the default application.
  EXPECT_EQ(start(remote_file)["ok"]["id"], id);
  EXPECT_EQ(start(remote_file, "no such editor")["ok"]["id"], id);
  EXPECT_TRUE(wait_until([&] {
    return read_file(stubs_.path() / "started") == started_line + started_line + "xdg-open " + staged.string() + "\n";
  }));
  const json listed = call("sftp_list_active_external_edits", {{"sessionId", session_}});
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_EQ(listed["ok"][0]["status"], "synced");

  EXPECT_EQ(call("sftp_retry_external_edit_upload", {{"editId", "ext-nope"}}),
            json({{"error", "External edit 'ext-nope' not found"}}));
  EXPECT_EQ(call("sftp_retry_external_edit_upload", {{"editId", id}}), json({{"ok", nullptr}}));

  // Stop: the staged copy and its folders go.
  EXPECT_EQ(call("sftp_stop_external_edit", {{"editId", id}}), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(staged.parent_path()));
  EXPECT_FALSE(stdfs::exists(staging_root() / session_));
  EXPECT_EQ(call("sftp_stop_external_edit", {{"editId", id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("sftp_list_active_external_edits", {{"sessionId", nullptr}}), json({{"ok", json::array()}}));

  // The end of the session stops its edits.
  const json again = start(remote_file);
  const stdfs::path staged_again = again["ok"]["local_path"].get<std::string>();
  EXPECT_TRUE(stdfs::exists(staged_again));
  call(peer_->disconnect_command(), {{"sessionId", session_}});
  EXPECT_FALSE(stdfs::exists(staged_again));
  EXPECT_EQ(call("sftp_list_active_external_edits", {{"sessionId", nullptr}}), json({{"ok", json::array()}}));
}

TEST_P(ExternalEdits, AFailedUploadKeepsTheStagedCopy) {
  // Readable by the server's user, not writable.
  const stdfs::path locked = remote_.path() / "locked";
  testing::write_text(locked / "ro.txt", "read only\n");
  testing::run_checked({"/bin/chown", "-R", "root:", locked.string()});
  stdfs::permissions(locked, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                              stdfs::perms::others_read | stdfs::perms::others_exec);
  const json started = start(on_server(locked / "ro.txt"));
  ASSERT_TRUE(started.contains("ok")) << started;
  const std::string id = started["ok"]["id"];
  const stdfs::path staged = started["ok"]["local_path"].get<std::string>();
  testing::write_text(staged, "my precious edit\n");
  EXPECT_TRUE(wait_until([&] { return statuses(id).size() >= 2; }));
  EXPECT_EQ(statuses(id), (std::vector<std::string>{"syncing", "error"}));
  const json listed = call("sftp_list_active_external_edits", {{"sessionId", session_}});
  EXPECT_EQ(listed["ok"][0]["status"], "error");
  const std::string error = listed["ok"][0]["error"];
  EXPECT_TRUE(error.starts_with("Failed to create remote file '" + on_server(locked / "ro.txt") + "'")) << error;
  const json retried = call("sftp_retry_external_edit_upload", {{"editId", id}});
  EXPECT_TRUE(retried.contains("error")) << retried;

  EXPECT_EQ(call("sftp_stop_external_edit", {{"editId", id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(read_file(staged), "my precious edit\n");
  // Nor does the end of the session or of the program take it.
  call(peer_->disconnect_command(), {{"sessionId", session_}});
  bridge_->close_and_wait();
  EXPECT_EQ(read_file(staged), "my precious edit\n");
}

TEST_P(ExternalEdits, AStagingFolderThatIsNotOursIsRefused) {
  TempDir elsewhere("edit-elsewhere");
  stdfs::create_directories(staging_root().parent_path());
  stdfs::create_directory_symlink(elsewhere.path(), staging_root());
  const std::string remote_file = on_server(remote_.path() / "notes.txt");
  const std::string refusal = "Failed to create staging directory: '" + staging_root().string() +
                              "' is not a private folder of this user (a link, not a folder, or another user's)";
  EXPECT_EQ(start(remote_file), json({{"error", refusal}}));
  EXPECT_TRUE(stdfs::is_empty(elsewhere.path()));

  stdfs::remove(staging_root());
  stdfs::create_directory(staging_root());
  testing::run_checked({"/bin/chown", std::string(testing::SshdPeer::kUser) + ":", staging_root().string()});
  EXPECT_EQ(start(remote_file), json({{"error", refusal}}));
  EXPECT_TRUE(stdfs::is_empty(staging_root()));
  EXPECT_FALSE(stdfs::exists(stubs_.path() / "started"));
}

TEST_P(ExternalEdits, ADefaultApplicationThatCannotOpenTheFileIsReported) {
  // As gio answers when the desktop has no application for the file's type.
  testing::write_text(stubs_.path() / "xdg-open",
                      "#!/bin/sh\necho \"gio: file://$1: Failed to find default application for content type "
                      "'text/plain'\"\nexit 2\n");
  const std::string remote_file = on_server(remote_.path() / "notes.txt");
  for (const json& editor : {json("default"), json(nullptr), json("no such editor")}) {
    SCOPED_TRACE(editor.dump());
    const json answer = start(remote_file, editor);
    ASSERT_TRUE(answer.contains("error")) << answer;
    const std::string error = answer["error"];
    EXPECT_TRUE(error.starts_with("Failed to open file: gio: file://" + stdfs::canonical(staging_root()).string() + "/"))
        << error;
    EXPECT_TRUE(error.ends_with("/notes.txt: Failed to find default application for content type 'text/plain'")) << error;
    // No edit is left watching a file that no editor has, nor its copy.
    EXPECT_EQ(call("sftp_list_active_external_edits", {{"sessionId", nullptr}}), json({{"ok", json::array()}}));
    EXPECT_TRUE(stdfs::is_empty(staging_root() / session_));
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, ExternalEdits, ::testing::Values(testing::PeerKind::Sshd), testing::PeerName());

}  // namespace
}  // namespace brinvale

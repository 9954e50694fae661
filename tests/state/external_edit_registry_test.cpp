/*
 * Exercises how the application state registers, updates, lists and stops external edits, judging
 * it by its records and by what is left on disk. The fixture writes a real file below the staging
 * root, registers it with a watcher handle, and keeps a second reference to that handle's active
 * flag. Each test then drives the state through its public calls and looks at the flag, the flag's
 * owner count, the surviving files and folders, or the listed records. Staged paths have the shape
 * root, session folder, edit folder, file, and cleanup is checked level by level along that path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "support/temp_dir.h"

namespace brinvale::state {
namespace {

namespace stdfs = std::filesystem;
using state::ActiveWatcherHandle;
using state::ExternalEditInfo;

// The parent folders come first because an ofstream does not create them and would fail without a
// sound. The stream is a temporary, so the content is flushed and closed before the function
// returns.
void write_file(const stdfs::path& path, const std::string& content = "draft") {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// Sorting makes the comparisons independent of the order in which the state lists its edits.
std::vector<std::string> ids_of(const std::vector<ExternalEditInfo>& edits) {
  std::vector<std::string> ids;
  for (const auto& e : edits) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Every test gets its own temporary folder as $TMPDIR, so the staging root the state cleans
// up is <that folder>/brinvale_ext_edits.
class ExternalEditRegistryTest : public ::testing::Test {
 protected:
  // What a test holds on to after the handle has moved into the state. Sharing the flag lets the
  // test read it after a stop, and a use count of 1 then proves that this copy is the last one.
  struct Staged {
    stdfs::path file;
    std::shared_ptr<std::atomic<bool>> active;
  };

  stdfs::path root() const { return tmp.path() / state::kExternalEditStagingFolder; }

  // Writes <root>/<session>/<folder>/<name> and registers an edit staged there.
  Staged stage(const std::string& id, const std::string& session_id, const std::string& folder = "",
               const std::string& name = "notes.txt") {
    // With no folder given, the edit id names the folder: id ext-0000000a in session ssh-1 gives
    // ssh-1/ext-0000000a/notes.txt below the root.
    const stdfs::path file = root() / session_id / (folder.empty() ? id : folder) / name;
    write_file(file);
    return {file, add(id, session_id, file)};
  }

  // Registers an edit without touching the disk, so a test can also pass a path that does not
  // exist or a watcher whose release it wants to observe.
  std::shared_ptr<std::atomic<bool>> add(const std::string& id, const std::string& session_id, const stdfs::path& file,
                                         std::shared_ptr<void> watcher = nullptr) {
    ExternalEditInfo info;
    info.id = id;
    info.session_id = session_id;
    info.remote_path = "/home/me/" + file.filename().string();
    info.local_path = file.string();
    info.filename = file.filename().string();
    ActiveWatcherHandle handle;
    handle.edit_id = id;
    handle.session_id = session_id;
    handle.remote_path = info.remote_path;
    handle.staging_path = file;
    handle.watcher = std::move(watcher);
    // Copied before the handle is moved away, since its members cannot be relied on afterwards.
    auto active = handle.active;
    state->add_external_edit(std::move(info), std::move(handle));
    return active;
  }

  ::brinvale::testing::TempDir tmp{"brinvale-ext-edits"};
  ::brinvale::testing::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  // Members are built in the order written, so TMPDIR already points to the temporary folder when
  // the state is created. Destruction runs the other way round, and the state goes while both are
  // still in place.
  std::shared_ptr<AppState> state = AppState::create();
};

TEST_F(ExternalEditRegistryTest, StopRemovesTheStagingFileItsEditFolderAndTheEmptySessionFolder) {
  auto edit = stage("ext-0000000a", "ssh-1");
  const stdfs::path edit_folder = edit.file.parent_path();
  // Neither of these files was registered, and one sits in a subfolder. Removing the staged file
  // and then an empty folder would leave both behind, so the edit folder has to go with all its
  // contents.
  write_file(edit_folder / "notes.txt~", "editor backup");
  write_file(edit_folder / ".swap" / "notes.txt.swp");

  auto stopped = state->stop_external_edit("ext-0000000a");

  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->filename, "notes.txt");
  EXPECT_FALSE(edit.active->load());
  EXPECT_EQ(edit.active.use_count(), 1) << "the state must release the handle";
  EXPECT_FALSE(stdfs::exists(edit.file));
  EXPECT_FALSE(stdfs::exists(edit_folder));
  EXPECT_FALSE(stdfs::exists(root() / "ssh-1"));
  EXPECT_TRUE(stdfs::exists(root())) << "one edit's stop leaves the staging root alone";
  EXPECT_EQ(state->get_external_edit("ext-0000000a"), std::nullopt);
  // The first stop took the record out, so a repeated stop gets the same answer as an unknown id.
  EXPECT_EQ(state->stop_external_edit("ext-0000000a"), std::nullopt);
}

TEST_F(ExternalEditRegistryTest, AStagedCopyWhoseLastUploadFailedIsKept) {
  auto failed = stage("ext-0000000a", "ssh-1");
  auto synced = stage("ext-0000000b", "ssh-1");
  // The two edits differ only in their last status, which is what decides whether the staged copy
  // survives the stop.
  state->update_external_edit_status("ext-0000000a", "error", "Permission denied", std::nullopt);
  state->update_external_edit_status("ext-0000000b", "synced", std::nullopt, 1u);

  state->stop_all_external_edits(std::nullopt);

  EXPECT_FALSE(failed.active->load());
  EXPECT_EQ(failed.active.use_count(), 1) << "the watch and the task end all the same";
  EXPECT_TRUE(stdfs::exists(failed.file)) << "the only copy of an edit that did not reach the server";
  EXPECT_FALSE(stdfs::exists(synced.file.parent_path()));
  EXPECT_TRUE(stdfs::exists(root())) << "the root holding a kept copy is not empty";
  EXPECT_TRUE(state->list_external_edits(std::nullopt).empty());
}

TEST_F(ExternalEditRegistryTest, ASessionFolderStillInUseIsKept) {
  auto first = stage("ext-0000000a", "ssh-1");
  auto second = stage("ext-0000000b", "ssh-1");

  // The session folder still holds ext-0000000b, so cleanup ends at the first edit's own folder.
  // Only the second stop leaves ssh-1 empty and removes it.
  state->stop_external_edit("ext-0000000a");

  EXPECT_FALSE(stdfs::exists(first.file.parent_path()));
  EXPECT_TRUE(stdfs::exists(second.file));
  EXPECT_TRUE(second.active->load());
  ASSERT_TRUE(state->get_external_edit("ext-0000000b").has_value());

  state->stop_external_edit("ext-0000000b");
  EXPECT_FALSE(stdfs::exists(root() / "ssh-1"));
}

// The folder's name decides how far removal goes. A name that starts with "ext-" and is valid
// UTF-8 goes with everything in it; another folder goes only if nothing is left once the staged
// file is deleted. So "plain" holding keep.me stays, and its session folder stays with it.
TEST_F(ExternalEditRegistryTest, AFolderNotNamedAfterAnEditIsRemovedOnlyWhenEmpty) {
  struct Case {
    std::string folder;
    bool with_other_file;
    bool folder_kept;
  };
  const Case cases[] = {
      {"plain", true, true},
      {"plain", false, false},
      {"Ext-1", true, true},               // the prefix is case-sensitive
      {"ext-\xff\xfe", true, true},         // not UTF-8: never taken for an edit folder
      {"ext-\xc3\xa9t\xc3\xa9", true, false},  // UTF-8 beyond ASCII is fine
      {"ext-", true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("folder '" + c.folder + "'" + (c.with_other_file ? " with another file" : ""));
    // A session of its own for each case keeps a folder left by one case from holding up the
    // session folder of the next. The first case gets ssh-1 and ext-00000011.
    const std::string session = "ssh-" + std::to_string(++n);
    const std::string id = "ext-000000" + std::to_string(10 + n);
    auto edit = stage(id, session, c.folder);
    const stdfs::path other = edit.file.parent_path() / "keep.me";
    if (c.with_other_file) write_file(other);

    ASSERT_TRUE(state->stop_external_edit(id).has_value());

    EXPECT_FALSE(stdfs::exists(edit.file));
    EXPECT_EQ(stdfs::exists(edit.file.parent_path()), c.folder_kept);
    EXPECT_EQ(stdfs::exists(other), c.folder_kept && c.with_other_file);
    EXPECT_EQ(stdfs::exists(root() / session), c.folder_kept) << "the session folder goes only when empty";
  }
}

TEST_F(ExternalEditRegistryTest, AStagingFileAlreadyGoneStillClearsFoldersAndRecord) {
  auto edit = stage("ext-0000000a", "ssh-1");
  // Deleted behind the state's back: a missing file must not end the cleanup early, or the record
  // and the empty folders would remain.
  stdfs::remove(edit.file);

  EXPECT_TRUE(state->stop_external_edit("ext-0000000a").has_value());

  EXPECT_FALSE(edit.active->load());
  EXPECT_FALSE(stdfs::exists(root() / "ssh-1"));
  EXPECT_TRUE(state->list_external_edits(std::nullopt).empty());
}

TEST_F(ExternalEditRegistryTest, StopOfAnUnknownIdOrAStagingFileWithoutFoldersChangesNothingElse) {
  auto edit = stage("ext-0000000a", "ssh-1");

  EXPECT_EQ(state->stop_external_edit("ext-unknown"), std::nullopt);
  EXPECT_TRUE(stdfs::exists(edit.file));
  EXPECT_TRUE(edit.active->load());

  // A staging path with no folder part: only the (missing) file is tried, nothing else.
  auto bare = add("ext-0000000b", "ssh-1", "brinvale-no-such-staging-file");
  // Both edits belong to ssh-1, yet the other one's file survives: cleanup follows the staging
  // path, not the session id.
  EXPECT_TRUE(state->stop_external_edit("ext-0000000b").has_value());
  EXPECT_FALSE(bare->load());
  EXPECT_TRUE(stdfs::exists(edit.file));
}

TEST_F(ExternalEditRegistryTest, AddingAgainUnderTheSameIdReleasesTheDisplacedHandleAsItIs) {
  const stdfs::path file = root() / "ssh-1" / "ext-0000000a" / "notes.txt";
  write_file(file);
  bool first_watcher_freed = false;
  // The custom deleter reports the moment the last reference to the watcher goes. It writes to a
  // local variable, so the state has to release the watcher before the test body ends.
  auto first = add("ext-0000000a", "ssh-1", file, std::shared_ptr<void>(new int(0), [&](void* p) {
                     first_watcher_freed = true;
                     delete static_cast<int*>(p);
                   }));

  auto second = add("ext-0000000a", "ssh-1", file);

  EXPECT_TRUE(first_watcher_freed);
  // A task that still holds the old flag is not told to end by the replacement. The file stays as
  // well, because the new edit is staged at the same path.
  EXPECT_TRUE(first->load()) << "replacing is not stopping";
  EXPECT_TRUE(stdfs::exists(file));
  EXPECT_EQ(state->list_external_edits(std::nullopt).size(), 1u);

  // The id now leads to the second handle, so this stop clears the second flag and removes the
  // shared file.
  state->stop_external_edit("ext-0000000a");
  EXPECT_FALSE(second->load());
  EXPECT_FALSE(stdfs::exists(file));
}

// Each part of the handle gets a deleter that writes to the log when its last reference goes,
// which makes the order of release visible. The deleters use locals by reference, so the stop must
// release everything before the test returns.
TEST_F(ExternalEditRegistryTest, StopReleasesTheHandlePartsInOrder) {
  std::vector<std::string> log;
  const stdfs::path file = root() / "ssh-1" / "ext-0000000a" / "notes.txt";
  write_file(file);
  ActiveWatcherHandle handle;
  handle.edit_id = "ext-0000000a";
  handle.staging_path = file;
  // Takes the place of the handle's own flag. The deleter reads the value, so a flag released
  // without being cleared first would be logged as "active (still true)".
  handle.active = std::shared_ptr<std::atomic<bool>>(new std::atomic<bool>(true), [&](std::atomic<bool>* p) {
    log.push_back(p->load() ? "active (still true)" : "active");
    delete p;
  });
  // Looks at the disk at the moment of release: a plain "sender" entry means the staged file was
  // already deleted by then.
  handle.change_sender = std::shared_ptr<void>(new int(0), [&](void* p) {
    log.push_back(stdfs::exists(file) ? "sender (file still there)" : "sender");
    delete static_cast<int*>(p);
  });
  handle.watcher = std::shared_ptr<void>(new int(0), [&](void* p) {
    log.push_back("watcher");
    delete static_cast<int*>(p);
  });
  ExternalEditInfo info;
  info.id = "ext-0000000a";
  state->add_external_edit(info, std::move(handle));
  // Moving the handle into the state must not release a part; an entry here would mean that
  // something was dropped before the stop.
  ASSERT_TRUE(log.empty());

  state->stop_external_edit("ext-0000000a");

  // The flag is cleared and let go first, the file is gone before the sender is released, and the
  // watcher comes last.
  EXPECT_EQ(log, (std::vector<std::string>{"active", "sender", "watcher"}));
}

TEST_F(ExternalEditRegistryTest, StopAllOfOneSessionLeavesTheOthersAndTheRoot) {
  auto a = stage("ext-0000000a", "ssh-1");
  auto b = stage("ext-0000000b", "ssh-1");
  auto c = stage("ext-0000000c", "ssh-2");

  state->stop_all_external_edits("ssh-1");

  EXPECT_FALSE(a.active->load());
  EXPECT_FALSE(b.active->load());
  EXPECT_TRUE(c.active->load());
  EXPECT_FALSE(stdfs::exists(root() / "ssh-1"));
  EXPECT_TRUE(stdfs::exists(c.file));
  EXPECT_EQ(ids_of(state->list_external_edits(std::nullopt)), (std::vector<std::string>{"ext-0000000c"}));

  // Empties ssh-2 and with it the root, so the session stop that follows meets an empty root and
  // must still leave it.
  state->stop_external_edit("ext-0000000c");
  state->stop_all_external_edits("ssh-2");
  EXPECT_TRUE(stdfs::exists(root())) << "a session's stop never removes the staging root";

  // No edits are registered any more, yet a stop without a session still removes the empty root.
  state->stop_all_external_edits(std::nullopt);
  EXPECT_FALSE(stdfs::exists(root()));
}

TEST_F(ExternalEditRegistryTest, StopAllRemovesTheRootOnlyWhenItIsLeftEmpty) {
  auto a = stage("ext-0000000a", "ssh-1");
  auto b = stage("ext-0000000b", "ssh-2");
  // No edit owns this folder. It must survive even though it is empty, and its presence keeps the
  // root from being removed.
  stdfs::create_directories(root() / "stray");

  state->stop_all_external_edits(std::nullopt);

  EXPECT_FALSE(a.active->load());
  EXPECT_FALSE(b.active->load());
  EXPECT_TRUE(state->list_external_edits(std::nullopt).empty());
  EXPECT_TRUE(stdfs::exists(root() / "stray"));
  EXPECT_FALSE(stdfs::exists(root() / "ssh-1"));

  stdfs::remove(root() / "stray");
  state->stop_all_external_edits(std::nullopt);
  EXPECT_FALSE(stdfs::exists(root()));

  // No root at all, or a file where it would be: nothing to do and nothing goes wrong.
  state->stop_all_external_edits(std::nullopt);
  // Puts a regular file at the root's own path, which a stop must not delete as if it were an
  // empty folder.
  write_file(root());
  state->stop_all_external_edits(std::nullopt);
  EXPECT_TRUE(stdfs::is_regular_file(root()));
}

TEST_F(ExternalEditRegistryTest, ListFiltersByExactSessionId) {
  stage("ext-0000000a", "ssh-1");
  stage("ext-0000000b", "ssh-1");
  // Differs from the other session only in case, so a comparison that ignores case would return
  // three edits for either spelling. The later query for "ssh" rules out prefix matches.
  stage("ext-0000000c", "SSH-1");

  EXPECT_EQ(ids_of(state->list_external_edits(std::nullopt)),
            (std::vector<std::string>{"ext-0000000a", "ext-0000000b", "ext-0000000c"}));
  EXPECT_EQ(ids_of(state->list_external_edits("ssh-1")), (std::vector<std::string>{"ext-0000000a", "ext-0000000b"}));
  EXPECT_EQ(ids_of(state->list_external_edits("SSH-1")), (std::vector<std::string>{"ext-0000000c"}));
  EXPECT_TRUE(state->list_external_edits("ssh").empty());
}

// The two optional arguments are treated differently: the error is replaced on each update, even
// by none, while the sync time changes only when one is given. A failed upload therefore still
// shows when the last good one happened.
TEST_F(ExternalEditRegistryTest, UpdatingTheStatusSetsErrorAndTimeAsGiven) {
  stage("ext-0000000a", "ssh-1");

  state->update_external_edit_status("ext-0000000a", "syncing", std::nullopt, std::nullopt);
  EXPECT_EQ(state->get_external_edit("ext-0000000a")->status, "syncing");
  // Zero is the value before the first sync, and an update without a time leaves it so.
  EXPECT_EQ(state->get_external_edit("ext-0000000a")->last_synced_at, 0u);

  state->update_external_edit_status("ext-0000000a", "synced", std::nullopt, 1700000000u);
  auto synced = *state->get_external_edit("ext-0000000a");
  EXPECT_EQ(synced.status, "synced");
  EXPECT_EQ(synced.error, std::nullopt);
  EXPECT_EQ(synced.last_synced_at, 1700000000u);

  state->update_external_edit_status("ext-0000000a", "error", "upload failed: connection lost", std::nullopt);
  auto failed = *state->get_external_edit("ext-0000000a");
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.error, "upload failed: connection lost");
  EXPECT_EQ(failed.last_synced_at, 1700000000u) << "no time given: the last sync time stays";

  state->update_external_edit_status("ext-0000000a", "synced", std::nullopt, 1700000060u);
  auto recovered = *state->get_external_edit("ext-0000000a");
  EXPECT_EQ(recovered.error, std::nullopt) << "no error given clears the old one";
  EXPECT_EQ(recovered.last_synced_at, 1700000060u);

  // An update for an id that is not registered must not create a record, so the count stays at 1.
  state->update_external_edit_status("ext-unknown", "synced", std::nullopt, 1u);
  EXPECT_EQ(state->get_external_edit("ext-unknown"), std::nullopt);
  EXPECT_EQ(state->list_external_edits(std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace brinvale::state

/*
 * Checks the directory watcher registry in AppState, which keeps two halves under one id: a
 * pairing record with folders, status and upload count, and a handle whose shared running flag
 * says whether the task should go on. The tests hold on to that flag, so they can see a stop after
 * the handle has been moved into the state or dropped. Stopping clears the flag and removes both
 * halves, while taking the handle clears it and leaves the record. No real task runs here; the
 * flag stands for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"

namespace brinvale::state {
namespace {

using state::ActiveDirWatcherHandle;
using state::DirWatcherPairing;

// Status, upload count and error are left at their defaults, and later tests rely on a new record
// reading "watching" with 0 files uploaded.
DirWatcherPairing pairing(const std::string& id, const std::string& session_id) {
  DirWatcherPairing p;
  p.id = id;
  p.session_id = session_id;
  p.local_dir = "/home/me/site";
  p.remote_dir = "/var/www/site";
  p.ignore_patterns = {"*.tmp"};
  return p;
}

// Whole seconds since the epoch with the fraction cut off, to be compared with a record's
// last_sync_time.
std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Sorted, so that the comparisons do not depend on the order in which the state lists its
// watchers.
std::vector<std::string> ids_of(const std::vector<DirWatcherPairing>& pairings) {
  std::vector<std::string> ids;
  for (const auto& p : pairings) ids.push_back(p.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

class DirWatcherRegistryTest : public ::testing::Test {
 protected:
  // Adds a watcher and answers its running flag.
  std::shared_ptr<std::atomic<bool>> add(const std::string& id, const std::string& session_id) {
    ActiveDirWatcherHandle handle{id};
    // The flag is copied out before the handle is moved into the state, and both then share one
    // atomic.
    auto running = handle.running;
    state->add_dir_watcher(pairing(id, session_id), std::move(handle));
    return running;
  }

  std::shared_ptr<AppState> state = AppState::create();
};

TEST_F(DirWatcherRegistryTest, StoppingRemovesRecordAndStopsTheTask) {
  auto running = add("watch-0000000a", "ssh-1");
  ASSERT_TRUE(running->load());
  ASSERT_TRUE(state->get_dir_watcher("watch-0000000a").has_value());

  auto stopped = state->stop_dir_watcher("watch-0000000a");

  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->remote_dir, "/var/www/site");
  EXPECT_FALSE(running->load());
  EXPECT_FALSE(state->get_dir_watcher("watch-0000000a").has_value());
  EXPECT_TRUE(state->list_dir_watchers(std::nullopt).empty());
  // The answer in `stopped` is a record and holds no flag, so any count above 1 would mean that
  // the handle is still kept somewhere.
  EXPECT_EQ(running.use_count(), 1) << "the state must let go of the stopped handle";
}

TEST_F(DirWatcherRegistryTest, StopHandlesMissingHalves) {
  EXPECT_EQ(state->stop_dir_watcher("watch-unknown"), std::nullopt);

  // A handle without a record is still stopped.
  ActiveDirWatcherHandle orphan{"watch-0000000b"};
  auto orphan_running = orphan.running;
  state->put_dir_watcher_handle("watch-0000000b", std::move(orphan));
  // The answer tells only whether a record was removed. It is empty here although a handle was
  // found and stopped, as the flag shows.
  EXPECT_EQ(state->stop_dir_watcher("watch-0000000b"), std::nullopt);
  EXPECT_FALSE(orphan_running->load());

  // A record without a handle is still removed and answered.
  state->put_dir_watcher(pairing("watch-0000000c", "ssh-1"));
  auto stopped = state->stop_dir_watcher("watch-0000000c");
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->id, "watch-0000000c");
  EXPECT_EQ(state->stop_dir_watcher("watch-0000000c"), std::nullopt);
}

TEST_F(DirWatcherRegistryTest, AddingAgainUnderTheSameIdStopsTheDisplacedTask) {
  auto first = add("watch-0000000a", "ssh-1");
  DirWatcherPairing changed = pairing("watch-0000000a", "ssh-1");
  changed.local_dir = "/home/me/other";
  ActiveDirWatcherHandle second_handle{"watch-0000000a"};
  auto second = second_handle.running;
  // The new handle brings a flag of its own, so the displaced one has to be cleared: nothing in
  // the state could reach it afterwards.
  state->add_dir_watcher(changed, std::move(second_handle));

  EXPECT_FALSE(first->load()) << "the old task would run on without a handle";
  EXPECT_TRUE(second->load());
  EXPECT_EQ(state->get_dir_watcher("watch-0000000a")->local_dir, "/home/me/other");
  EXPECT_EQ(state->list_dir_watchers(std::nullopt).size(), 1u);

  // Storing a handle that shares the stored one's flag is no displacement.
  ActiveDirWatcherHandle same_flag{"watch-0000000a", second};
  // The stored handle and the new one point to the same atomic here. Clearing the flag on
  // replacement would stop the very task that was just stored.
  state->add_dir_watcher(changed, std::move(same_flag));
  EXPECT_TRUE(second->load());

  state->stop_dir_watcher("watch-0000000a");
  EXPECT_FALSE(second->load());
}

TEST_F(DirWatcherRegistryTest, TakingTheHandleStopsItAndKeepsTheRecord) {
  auto running = add("watch-0000000a", "ssh-1");

  // The caller receives the handle with its flag already cleared. The state no longer has it, so a
  // second take finds nothing.
  auto taken = state->take_dir_watcher_handle("watch-0000000a");

  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->running, running);
  EXPECT_FALSE(running->load());
  EXPECT_EQ(state->take_dir_watcher_handle("watch-0000000a"), std::nullopt);
  EXPECT_EQ(state->take_dir_watcher_handle("watch-unknown"), std::nullopt);

  // This is a copy of the record. The changes below reach the state only through
  // put_dir_watcher(), which replaces the record stored under that id.
  auto paused = *state->get_dir_watcher("watch-0000000a");
  paused.status = "paused";
  paused.enabled = false;
  state->put_dir_watcher(paused);
  EXPECT_EQ(state->get_dir_watcher("watch-0000000a")->status, "paused");
  EXPECT_FALSE(state->get_dir_watcher("watch-0000000a")->enabled);
}

TEST_F(DirWatcherRegistryTest, AnUploadAfterAnErrorBringsTheWatcherBack) {
  add("watch-0000000a", "ssh-1");

  state->record_dir_watcher_error("watch-0000000a", "permission denied");
  auto failed = *state->get_dir_watcher("watch-0000000a");
  EXPECT_EQ(failed.status, "error");
  EXPECT_EQ(failed.error, "permission denied");
  EXPECT_EQ(failed.files_uploaded, 0u);

  const auto before = now_seconds();
  // The first upload clears the error and turns the status back to "watching". The second raises
  // the count from 1 to 2 and replaces "index.html" as the last synced file.
  state->record_dir_watcher_upload("watch-0000000a", "index.html");
  state->record_dir_watcher_upload("watch-0000000a", "style.css");
  // The two clock readings enclose both uploads, so the stored time must lie between them. The
  // bounds are inclusive because all of this often falls within one second.
  const auto after = now_seconds();

  auto synced = *state->get_dir_watcher("watch-0000000a");
  EXPECT_EQ(synced.status, "watching");
  EXPECT_EQ(synced.error, std::nullopt);
  EXPECT_EQ(synced.files_uploaded, 2u);
  EXPECT_EQ(synced.last_synced_file, "style.css");
  ASSERT_TRUE(synced.last_sync_time.has_value());
  EXPECT_GE(*synced.last_sync_time, before);
  EXPECT_LE(*synced.last_sync_time, after);
}

TEST_F(DirWatcherRegistryTest, RecordingForAnUnknownIdChangesNothing) {
  add("watch-0000000a", "ssh-1");

  state->record_dir_watcher_error("watch-unknown", "boom");
  state->record_dir_watcher_upload("watch-unknown", "a.txt");

  EXPECT_EQ(state->get_dir_watcher("watch-unknown"), std::nullopt);
  // Still one record: an unknown id must not create an entry as a side effect of recording an
  // error or an upload for it.
  ASSERT_EQ(state->list_dir_watchers(std::nullopt).size(), 1u);
  auto untouched = *state->get_dir_watcher("watch-0000000a");
  EXPECT_EQ(untouched.status, "watching");
  EXPECT_EQ(untouched.files_uploaded, 0u);
}

TEST_F(DirWatcherRegistryTest, ListAndStopAllFilterByExactSessionId) {
  auto a = add("watch-0000000a", "ssh-1");
  auto b = add("watch-0000000b", "ssh-1");
  auto c = add("watch-0000000c", "SSH-1");
  auto d = add("watch-0000000d", "ssh-2");

  struct Case {
    std::optional<std::string> session;
    std::vector<std::string> ids;
  };
  // No session means no filter, whereas an empty string is a filter that matches none of these
  // sessions. "ssh-" is only a prefix of "ssh-1" and finds nothing, and "SSH-1" is a session of
  // its own.
  const Case cases[] = {
      {std::nullopt, {"watch-0000000a", "watch-0000000b", "watch-0000000c", "watch-0000000d"}},
      {"ssh-1", {"watch-0000000a", "watch-0000000b"}},
      {"SSH-1", {"watch-0000000c"}},
      {"ssh-", {}},
      {"", {}},
  };
  for (const auto& c2 : cases) {
    SCOPED_TRACE(c2.session.value_or("<all>"));
    EXPECT_EQ(ids_of(state->list_dir_watchers(c2.session)), c2.ids);
  }

  // Stops a and b together. c, whose session differs only in case, and d must run on and stay
  // listed.
  state->stop_all_dir_watchers("ssh-1");
  EXPECT_FALSE(a->load());
  EXPECT_FALSE(b->load());
  EXPECT_TRUE(c->load());
  EXPECT_TRUE(d->load());
  EXPECT_EQ(ids_of(state->list_dir_watchers(std::nullopt)),
            (std::vector<std::string>{"watch-0000000c", "watch-0000000d"}));

  // Without a session the stop takes in whatever is left, here c and d.
  state->stop_all_dir_watchers(std::nullopt);
  EXPECT_FALSE(c->load());
  EXPECT_FALSE(d->load());
  EXPECT_TRUE(state->list_dir_watchers(std::nullopt).empty());
}

}  // namespace
}  // namespace brinvale::state

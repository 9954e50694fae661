/*
 * Checks the order in which an ActiveWatcherHandle lets its parts go: on destruction, on an
 * explicit release and on move assignment. Each shared part gets a deleter that appends a tagged
 * entry to a log, so the log shows what was freed and when. The deleters hold the log by
 * reference, so the tests declare it before the handles and it outlives them.
 */
#include "state/external_edit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brinvale::state {
namespace {

using Log = std::vector<std::string>;

// Fills a handle with parts whose deleters write to the log. When `observed` is given (the
// handle that will release the flag), the flag's deleter also notes whether that handle's
// strings were already gone when it ran.
void fill(ActiveWatcherHandle& handle, Log& log, const std::string& tag, const ActiveWatcherHandle* observed) {
  handle.edit_id = "ext-0000000" + tag;
  handle.session_id = "ssh-1";
  handle.remote_path = "/etc/motd";
  handle.staging_path = "/tmp/brinvale_ext_edits/ssh-1/ext-0000000" + tag + "/motd";
  handle.active = std::shared_ptr<std::atomic<bool>>(new std::atomic<bool>(true), [&log, tag, observed](std::atomic<bool>* p) {
    // Without an observed handle this is true and the entry is plain ":active". With one, a single
    // string still filled gives ":active-before-strings", which fails the expected logs.
    const bool strings_gone = observed == nullptr || (observed->edit_id.empty() && observed->session_id.empty() &&
                                                      observed->remote_path.empty() && observed->staging_path.empty());
    log.push_back(tag + (strings_gone ? ":active" : ":active-before-strings"));
    delete p;
  });
  handle.change_sender = std::shared_ptr<void>(new int(0), [&log, tag](void* p) {
    log.push_back(tag + ":sender");
    delete static_cast<int*>(p);
  });
  handle.watcher = std::shared_ptr<void>(new int(0), [&log, tag](void* p) {
    log.push_back(tag + ":watcher");
    delete static_cast<int*>(p);
  });
}

TEST(ActiveWatcherHandleTest, PartsGoInOrderStringsFlagSenderWatcher) {
  Log log;
  std::optional<ActiveWatcherHandle> handle;
  handle.emplace();
  // The flag's deleter reads the strings through this address while reset() is destroying the
  // handle in place inside the optional.
  fill(*handle, log, "a", &*handle);

  handle.reset();

  EXPECT_EQ(log, (Log{"a:active", "a:sender", "a:watcher"}));
}

TEST(ActiveWatcherHandleTest, ReleaseEmptiesTheHandleAndDestructionAfterDoesNothingMore) {
  Log log;
  {
    ActiveWatcherHandle handle;
    fill(handle, log, "a", &handle);
    handle.release();
    EXPECT_EQ(log, (Log{"a:active", "a:sender", "a:watcher"}));
    EXPECT_EQ(handle.active, nullptr);
    EXPECT_EQ(handle.watcher, nullptr);
  }
  EXPECT_EQ(log.size(), 3u);
}

TEST(ActiveWatcherHandleTest, MovingHandsThePartsOverAndAssigningReleasesTheOldOnesInOrder) {
  Log log;
  std::optional<ActiveWatcherHandle> target;
  target.emplace();
  fill(*target, log, "old", &*target);
  {
    ActiveWatcherHandle source;
    // No handle is observed here because these parts end up in the target, so the source's strings
    // would tell nothing about their release. They are freed when the target goes at the end of
    // the test, after the last check.
    fill(source, log, "new", nullptr);
    ActiveWatcherHandle moved(std::move(source));  // nothing released yet
    EXPECT_TRUE(log.empty());
    *target = std::move(moved);
    EXPECT_EQ(log, (Log{"old:active", "old:sender", "old:watcher"}));
  }
  EXPECT_EQ(log.size(), 3u) << "the moved-from handles own nothing";
  EXPECT_EQ(target->edit_id, "ext-0000000new");
  EXPECT_TRUE(target->active->load());
}

}  // namespace
}  // namespace brinvale::state

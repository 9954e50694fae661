/*
 * Checks how AppState answers cancellation questions, which rest on a shared flag for cancel-all,
 * on ids cancelled one by one and on separately kept searches. A task takes the current flag with
 * cancel_token() and may hold on to it. cancel_all_transfers() sets that flag in place, while
 * reset_cancel_all() puts a new, false one in its stead and forgets the cancelled ids, so a reset
 * does not revive work that holds a set flag. The last test makes these calls from several threads
 * at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "state/app_state.h"

namespace brinvale::state {
namespace {

class CancellationTest : public ::testing::Test {
 protected:
  std::shared_ptr<AppState> state = AppState::create();
};

TEST_F(CancellationTest, AFreshStateHasNothingCancelled) {
  EXPECT_FALSE(state->is_cancel_all());
  EXPECT_FALSE(state->cancel_token()->load());
  EXPECT_FALSE(state->is_transfer_cancelled("t-1"));
  EXPECT_FALSE(state->is_deletion_cancelled("del-1"));
  EXPECT_FALSE(state->is_search_cancelled("search-1"));
}

TEST_F(CancellationTest, CancelAllReachesTransfersButNotDeletions) {
  state->cancel_all_transfers();
  ASSERT_TRUE(state->is_cancel_all());

  struct Case {
    const char* id;
    bool transfer_cancelled;
  };
  // Only an exact "del-" prefix makes an id a deletion id.
  const Case cases[] = {
      {"t-1", true}, {"del-1", false}, {"del-", false}, {"Del-x", true}, {"del", true}, {"delete", true}, {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(state->is_transfer_cancelled(c.id), c.transfer_cancelled);
    EXPECT_FALSE(state->is_deletion_cancelled(c.id)) << "cancel-all must not count as a cancelled deletion";
  }
}

TEST_F(CancellationTest, ACancelledIdAnswersTrueToBothChecksAndOthersStayFalse) {
  for (const std::string id : {"del-7", "t-7"}) {
    SCOPED_TRACE(id);
    // The one call serves both kinds of id: once "t-7" is cancelled by name, even the deletion
    // check answers true for it, whatever its prefix.
    state->cancel_transfer(id);
    EXPECT_TRUE(state->is_transfer_cancelled(id));
    EXPECT_TRUE(state->is_deletion_cancelled(id));
  }
  EXPECT_FALSE(state->is_transfer_cancelled("t-8"));
  EXPECT_FALSE(state->is_deletion_cancelled("del-8"));
  // Ids are compared whole: "t-7x" starts with the cancelled "t-7" and still answers false.
  EXPECT_FALSE(state->is_transfer_cancelled("t-7x"));
  EXPECT_FALSE(state->is_cancel_all());
}

TEST_F(CancellationTest, ResetTurnsCancelAllOffAndForgetsIdsButOldTokensKeepTheirValue) {
  state->cancel_transfer("t-1");
  state->cancel_transfer("del-1");
  state->cancel_transfer("t-1");  // a second cancel of the same id changes nothing
  auto before_cancel = state->cancel_token();
  state->cancel_all_transfers();
  // This has to be taken before the reset, as cancel_token() hands out the new flag afterwards.
  auto before_reset = state->cancel_token();
  EXPECT_EQ(before_cancel, before_reset) << "cancel-all sets the flag in place, it does not replace it";

  state->reset_cancel_all();
  auto after_reset = state->cancel_token();

  EXPECT_FALSE(state->is_cancel_all());
  EXPECT_FALSE(state->is_transfer_cancelled("t-1"));
  EXPECT_FALSE(state->is_deletion_cancelled("del-1"));
  EXPECT_TRUE(before_reset->load()) << "a task that took the old flag still sees its cancel";
  EXPECT_FALSE(after_reset->load());
  EXPECT_NE(before_reset, after_reset);
}

TEST_F(CancellationTest, ResetReplacesTheFlagEvenWithoutCancelAll) {
  auto old_token = state->cancel_token();
  state->reset_cancel_all();
  state->cancel_all_transfers();

  EXPECT_FALSE(old_token->load()) << "a cancel-all after the reset reaches only the new flag";
  EXPECT_TRUE(state->cancel_token()->load());
  EXPECT_TRUE(state->is_cancel_all());
}

TEST_F(CancellationTest, SearchesAreCancelledAndClearedOnTheirOwn) {
  state->cancel_search("search-1");
  state->cancel_search("search-1");
  state->cancel_search("search-2");
  state->clear_cancelled_search("search-unknown");

  EXPECT_TRUE(state->is_search_cancelled("search-1"));
  EXPECT_TRUE(state->is_search_cancelled("search-2"));

  state->clear_cancelled_search("search-1");  // one clear undoes any number of cancels
  EXPECT_FALSE(state->is_search_cancelled("search-1"));
  EXPECT_TRUE(state->is_search_cancelled("search-2"));

  // Searches and transfers are separate: neither cancel-all nor its reset touch searches.
  state->cancel_all_transfers();
  EXPECT_FALSE(state->is_search_cancelled("search-3"));
  state->reset_cancel_all();
  EXPECT_TRUE(state->is_search_cancelled("search-2"));
  // Cancel-all is off again here, so a true answer could only come from the search's id having
  // leaked into the cancelled transfers.
  EXPECT_FALSE(state->is_transfer_cancelled("search-2"));
}

TEST_F(CancellationTest, ConcurrentCancelsAndChecksAreSafe) {
  constexpr int kThreads = 8;
  constexpr int kIds = 500;
  std::atomic<int> misses{0};
  std::atomic<int> flag_went_back{0};
  std::atomic<bool> done{false};

  // One thread keeps switching cancel-all on and off; a flag once seen true must stay true.
  std::thread switcher([&] {
    while (!done.load()) {
      auto token = state->cancel_token();
      state->cancel_all_transfers();
      // Only this thread resets, so the token taken above is still the current flag when
      // cancel-all sets it, and it must read true here. The check after the reset shows that the
      // replaced flag keeps that value.
      if (!token->load()) flag_went_back.fetch_add(1);
      state->reset_cancel_all();
      if (!token->load()) flag_went_back.fetch_add(1);
      state->cancel_search("search-x");
      state->clear_cancelled_search("search-x");
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kIds; ++i) {
        // Thread and step both go into the id, as in "del-3-17", so no two workers cancel the same
        // one.
        const std::string id = "del-" + std::to_string(t) + "-" + std::to_string(i);
        state->cancel_transfer(id);
        // Resets may clear the set at any time, so only ask questions without a fixed answer
        // here, except the flag check below.
        (void)state->is_transfer_cancelled(id);
        (void)state->is_deletion_cancelled(id);
        (void)state->is_transfer_cancelled("t-" + std::to_string(i));
        (void)state->is_search_cancelled("search-x");
        auto token = state->cancel_token();
        // Loads the same flag twice and counts a miss only for true followed by false. A flag that
        // is false at first is passed over, since the switcher may set it at any moment.
        if (token->load() && !token->load()) misses.fetch_add(1);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  // The switcher loops until this is set, so joining it first would hang. Setting it after the
  // workers are joined keeps the resets going for as long as they run.
  done.store(true);
  switcher.join();

  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(flag_went_back.load(), 0);

  // Quiet again: the state still answers as expected.
  state->reset_cancel_all();
  state->cancel_transfer("t-final");
  EXPECT_TRUE(state->is_transfer_cancelled("t-final"));
  EXPECT_FALSE(state->is_cancel_all());
}

}  // namespace
}  // namespace brinvale::state

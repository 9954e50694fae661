// The immediate commands as the front end's transfer queue uses them, observed through the
// state's cancellation checks.
#include <gtest/gtest.h>

#include <future>

#include "commands/table.h"
#include "app/test_app.h"
#include "commands/updater.h"

namespace brinvale {
namespace {

using nlohmann::json;

// Each test sends commands by name through the real command table to a fresh test app, then checks
// the effect on the app's state, the update flag or the recorded exit codes. The commands must
// answer before dispatch returns, so a test can check the effect on its next line without waiting.
class ImmediateCommandsTest : public ::testing::Test {
 protected:
  app::Answer call(const std::string& name, const json& args = json::object()) {
    std::optional<app::Answer> answer;
    // The callback writes to a local by reference, which is valid only while this function runs,
    // so a late answer would write to a dead variable.
    bool matched = app::dispatch_command(commands::command_table(),
                                         app::CommandCall{name, args, app_, [&](app::Answer a) { answer = std::move(a); }});
    EXPECT_TRUE(matched) << name;
    EXPECT_TRUE(answer.has_value()) << name << " did not answer before returning";
    return answer.value_or(app::Answer::error("no answer"));
  }
  state::AppState& state() { return *app_->state(); }

  // Declared before app_, which is built from it and must be destroyed first.
  app::Runtime runtime_;
  std::shared_ptr<testing::TestApp> app_ = std::make_shared<testing::TestApp>(runtime_);
};

TEST_F(ImmediateCommandsTest, CancelAllThenResetAsTheQueueSeesIt) {
  // Taken before the cancel because the reset puts a new flag in place instead of clearing this
  // one: this one ends true, the one fetched afterwards false.
  auto before = state().cancel_token();
  EXPECT_TRUE(call("sftp_cancel_all_transfers").json_value().is_null());
  EXPECT_TRUE(state().is_transfer_cancelled("t-1"));
  EXPECT_TRUE(state().is_transfer_cancelled("t-started-after"));
  EXPECT_FALSE(state().is_transfer_cancelled("del-1"));  // deletions are exempt

  EXPECT_TRUE(call("sftp_reset_cancel_transfers").json_value().is_null());
  EXPECT_FALSE(state().is_transfer_cancelled("t-1"));
  EXPECT_TRUE(before->load());  // a crawl that took the old flag stays cancelled
  auto after = state().cancel_token();
  EXPECT_FALSE(after->load());
}

TEST_F(ImmediateCommandsTest, CancelOneTransferOrDeletionUntilTheNextReset) {
  call("sftp_cancel_transfer", {{"transferId", "del-7"}});
  EXPECT_TRUE(state().is_deletion_cancelled("del-7"));
  EXPECT_TRUE(state().is_transfer_cancelled("del-7"));
  EXPECT_FALSE(state().is_transfer_cancelled("t-other"));
  call("sftp_reset_cancel_transfers");
  EXPECT_FALSE(state().is_deletion_cancelled("del-7"));
}

TEST_F(ImmediateCommandsTest, AFailedDecodeCancelsNothing) {
  // A number where a string is expected; the check on "12" shows it was not converted to text and
  // cancelled.
  auto answer = call("sftp_cancel_transfer", {{"transferId", 12}});
  ASSERT_TRUE(answer.is_error());
  EXPECT_FALSE(state().is_transfer_cancelled("12"));
}

TEST_F(ImmediateCommandsTest, UpdateCancelSetsTheFlag) {
  // The flag is global and outlives the fixture, so it is cleared first to rule out a stale true
  // and again afterwards for later tests.
  commands::updater::UPDATE_CANCEL_FLAG = false;
  call("app_cancel_update_download");
  EXPECT_TRUE(commands::updater::UPDATE_CANCEL_FLAG.load());
  commands::updater::UPDATE_CANCEL_FLAG = false;
}

TEST_F(ImmediateCommandsTest, ExitAppRequestsCodeZeroEveryTime) {
  call("exit_app");
  call("exit_app");  // a second call finds nothing left to stop and asks again
  EXPECT_EQ(app_->exit_codes, (std::vector<int>{0, 0}));
}

}  // namespace
}  // namespace brinvale

/*
 * Checks how commands are found by name, run, and answered. Small bodies stand in a table as
 * immediate or task commands; the fixture dispatches one and hands back a future that its
 * responder fulfils. Bodies and tests share globals: a release signal that holds bodies back, a
 * count of those started, and the thread a body ran on. A test must set the release signal before
 * it dispatches a body that will wait on it.
 */
#include "app/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/test_app.h"
#include "base/operation_error.h"
#include "base/user_error.h"

namespace brinvale::app {
namespace {

using nlohmann::json;

// Released by the test to let blocked task bodies finish; each body counts itself in first.
std::shared_future<void> g_release;
// Atomic because many task bodies raise it at once while the test polls it.
std::atomic<int> g_started{0};
std::thread::id g_body_thread;

Answer blocking_task(Invocation& call) {
  // Decoded before the body counts itself in or waits, so a call without a name fails at once and
  // needs no release.
  auto name = call.args.required<std::string>("name");
  g_body_thread = std::this_thread::get_id();
  ++g_started;
  g_release.wait();
  return Answer::value("hello " + name);
}

Answer immediate_echo(Invocation& call) {
  g_body_thread = std::this_thread::get_id();
  // Without an "n", or with a null one, the answer is 0.
  return Answer::value(call.args.optional<std::uint32_t>("n").value_or(0));
}

Answer throwing_task(Invocation&) { throw std::runtime_error("boom"); }

Answer bytes_task(Invocation&) { return Answer::bytes({1, 2, 3}); }

// An int is no `std::exception` and has no text to pass on, so the expected answer stops after
// "failed", without a colon.
Answer non_standard_throw_task(Invocation&) { throw 42; }

// Throws what the call's "kind" names: user texts, and failures that are not.
Answer failing_task(Invocation& call) {
  const auto kind = call.args.required<std::string>("kind");
  if (kind == "user") throw UserError("Failed to read 'x': Permission denied");
  if (kind == "operation") throw OperationError("Session 'abc' not found");
  if (kind == "logic") throw std::logic_error("index out of range");
  if (kind == "system") throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  // Reached by every other kind; the tests use "alloc".
  throw std::bad_alloc();
}

const CommandTable& test_table() {
  // Built on first use and kept until the program ends, so the returned reference stays valid.
  // `failing_task` is listed twice, once for each kind of command, to compare how both report
  // errors.
  static const CommandTable table({
      {"test_blocking_task", CommandKind::Task, &blocking_task},
      {"test_immediate_echo", CommandKind::Immediate, &immediate_echo},
      {"test_throwing_task", CommandKind::Task, &throwing_task},
      {"test_bytes_task", CommandKind::Task, &bytes_task},
      {"test_non_standard_throw_task", CommandKind::Task, &non_standard_throw_task},
      {"test_failing_task", CommandKind::Task, &failing_task},
      {"test_failing_immediate", CommandKind::Immediate, &failing_task},
  });
  return table;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Dispatches and hands back a future of the answer.
  std::future<Answer> call(const std::string& name, Payload payload, bool* matched = nullptr) {
    // A promise cannot be copied, but a lambda holding a shared pointer to it can. Once this
    // function returns, only the responder keeps the promise alive, so a call dropped unanswered
    // breaks it and the future reports that.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CommandCall c{name, std::move(payload), app_, [promise](Answer a) { promise->set_value(std::move(a)); }};
    bool ok = dispatch_command(test_table(), std::move(c));
    if (matched) *matched = ok;
    return future;
  }

  // Declared before the app built on it, because members are destroyed in reverse order and the
  // runtime must go last.
  Runtime runtime_;
  std::shared_ptr<testing::TestApp> app_ = std::make_shared<testing::TestApp>(runtime_);
};

TEST_F(DispatcherTest, AnUnknownNameIsNotAnswered) {
  // Starts as the opposite of what is expected, so the check fails if the result is never written.
  bool matched = true;
  auto answer = call("test_missing", json::object(), &matched);
  EXPECT_FALSE(matched);
  // The call was dropped without its responder ever running.
  try {
    answer.get();
    ADD_FAILURE() << "the call was answered";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

TEST_F(DispatcherTest, AnImmediateCommandAnswersOnTheCallingThreadBeforeReturning) {
  bool matched = false;
  auto answer = call("test_immediate_echo", json{{"n", 7}}, &matched);
  EXPECT_TRUE(matched);
  // A zero wait only asks whether the answer is there already. It is an ASSERT because `get` below
  // would otherwise block on a missing answer.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(answer.get().json_value(), 7);
  EXPECT_EQ(g_body_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, ATaskCommandReturnsAtOnceAndAnswersFromItsTask) {
  std::promise<void> release;
  g_release = release.get_future().share();
  bool matched = false;
  auto answer = call("test_blocking_task", json{{"name", "world"}}, &matched);
  EXPECT_TRUE(matched);  // returned while the body is still blocked
  // The body cannot have answered, as it waits for the release below; an answer within these 20 ms
  // would mean that it did not wait.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  release.set_value();
  auto result = answer.get();
  EXPECT_EQ(result.json_value(), "hello world");
  // Read after `get`, by which time the body has stored its thread.
  EXPECT_NE(g_body_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, TaskCommandsRunAtOnceWithoutWaitingForEachOther) {
  std::promise<void> release;
  g_release = release.get_future().share();
  // An earlier test in the same process may have counted its own body here.
  g_started = 0;
  // Many calls that all block: every body must be running before any is released.
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 40; ++i) answers.push_back(call("test_blocking_task", json{{"name", std::to_string(i)}}));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With a pool of, say, 8 threads the count would stop at 8, since no body ends before the
  // release. The deadline turns that into a failed check instead of a hang.
  while (g_started < 40 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Not an ASSERT, so the release below still happens and the bodies can finish.
  EXPECT_EQ(g_started, 40);
  release.set_value();
  // Each answer must carry the name of its own call, so arguments mixed up between concurrent
  // calls would show.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)].get().json_value(), "hello " + std::to_string(i));
}

TEST_F(DispatcherTest, DecodingFailuresAndEscapedErrorsAreAnswered) {
  // Blocks on the answer although no release was set: the body fails while decoding, before it
  // waits.
  auto missing = call("test_blocking_task", json::object()).get();
  EXPECT_EQ(missing.error_message(),
            "invalid args `name` for command `test_blocking_task`: command test_blocking_task missing required key name");
  auto thrown = call("test_throwing_task", json::object()).get();
  EXPECT_EQ(thrown.error_message(), "Command test_throwing_task failed: boom");
  auto odd = call("test_non_standard_throw_task", json::object()).get();
  EXPECT_EQ(odd.error_message(), "Command test_non_standard_throw_task failed");
  auto bytes = call("test_bytes_task", json::object()).get();
  EXPECT_EQ(bytes.bytes_value(), (Bytes{1, 2, 3}));
}

TEST_F(DispatcherTest, AUserErrorIsAnsweredUnchangedAndAnyOtherFailureGetsTheSafetyNetText) {
  // Taken from the library at run time, because the wording of these texts differs between
  // implementations.
  const std::string system_text = std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
  const std::string bad_alloc_text = std::bad_alloc().what();
  struct Case {
    const char* kind;
    std::string answer;  // the failing command's name is filled in
  };
  const std::vector<Case> cases = {
      {"user", "Failed to read 'x': Permission denied"},
      {"operation", "Session 'abc' not found"},
      {"logic", "Command {} failed: index out of range"},
      {"system", "Command {} failed: " + system_text},
      {"alloc", "Command {} failed: " + bad_alloc_text},
  };
  // Both kinds must give the same text. For the immediate one this also shows that the exception
  // becomes an answer and does not escape into the caller.
  for (const char* name : {"test_failing_task", "test_failing_immediate"}) {
    for (const auto& c : cases) {
      auto answer = call(name, json{{"kind", c.kind}}).get();
      ASSERT_TRUE(answer.is_error()) << name << " " << c.kind;
      // The pattern is chosen at run time, hence `fmt::runtime`. For "logic" it gives "Command
      // test_failing_task failed: index out of range"; the first two patterns have no placeholder
      // and stay as they are.
      EXPECT_EQ(answer.error_message(), fmt::format(fmt::runtime(c.answer), name)) << name << " " << c.kind;
    }
  }
}

TEST_F(DispatcherTest, HandleCommandCallAnswersUnknownNames) {
  std::promise<Answer> promise;
  // Unlike `dispatch_command`, which leaves an unknown name unanswered, this entry point must
  // answer it. The responder refers to a local promise, which is still there because `get` waits
  // for the answer before the test ends.
  handle_command_call(test_table(), CommandCall{"nope_nope", json::object(), app_,
                                                [&promise](Answer a) { promise.set_value(std::move(a)); }});
  EXPECT_EQ(promise.get_future().get().error_message(), "Command nope_nope not found");
}

}  // namespace
}  // namespace brinvale::app

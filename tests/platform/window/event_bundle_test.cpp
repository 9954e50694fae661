/*
 * Fills an EventBundle and checks both ways out of it: one script that calls the page's receiver,
 * or an "events" list merged into a reply's JSON text. The fixture adds a fixed list of events and
 * builds the expected name and payload pairs from the same list, so order and content are compared
 * together. Either way out must leave the bundle empty, and clear drops what is waiting.
 */
#include "platform/window/event_bundle.h"

#include <gtest/gtest.h>

#include <string>

#include "js_test_context.h"
#include "platform/window/js_reply.h"

namespace brinvale::platform::window {
namespace {

// The page's receiver, recording what the host hands it.
constexpr const char* kReceiver = R"(
  var calls = [];
  var window = { __BRINVALE_IPC__: {
    emit: function (name, payload) { calls.push([name, payload]); },
  } };
)";

class EventBundleTest : public ::testing::Test {
 protected:
  // A bare JavaScriptCore context has no window object, so the receiver script defines one before
  // any bundle script runs.
  void SetUp() override { ASSERT_EQ(js_.run(kReceiver), ""); }

  // Events of three transfers interleaved, with names and payloads that must not break out.
  void add_events() {
    for (const auto& [name, payload] : kEvents) bundle_.add(name, payload);
  }
  nlohmann::json expected() const {
    nlohmann::json list = nlohmann::json::array();
    // As list is an array, the braces append a two-element array, the same shape the receiver
    // records.
    for (const auto& [name, payload] : kEvents) list.push_back({name, payload});
    return list;
  }

  // The first and fourth events are identical, so a bundle that merged or dropped duplicates would
  // fail.
  const std::vector<std::pair<std::string, nlohmann::json>> kEvents{
      {"sftp:progress:t-1", {{"transfer_id", "t-1"}, {"bytes_transferred", 4096}, {"is_complete", true}}},
      {"sftp:progress:t-2", {{"transfer_id", "t-2"}, {"error", "it's \"quoted\" </script>);window.x=1;("}}},
      {"');window.x=1;('", nullptr},
      {"sftp:progress:t-1", {{"transfer_id", "t-1"}, {"bytes_transferred", 4096}, {"is_complete", true}}},
      {"ssh:connect_log", "line\nbreak \xe2\x80\xa8 h\xc3\xa9llo"},
  };
  EventBundle bundle_;
  JsTestContext js_;
};

TEST_F(EventBundleTest, OneScriptHandsEveryEventToTheReceiverInOrder) {
  add_events();
  ASSERT_EQ(js_.run(bundle_.take_script()), "");
  EXPECT_EQ(js_.value_of("calls"), expected());
  // x would be set if a name or payload ended its string literal early and ran as code.
  EXPECT_EQ(js_.value_of("window.x === undefined"), true);
  EXPECT_TRUE(bundle_.empty());
  EXPECT_EQ(bundle_.take_script(), "");
}

TEST_F(EventBundleTest, AReplyCarriesTheEventsInOrderAndKeepsItsAnswer) {
  const app::Answer answers[] = {
      app::Answer::value(app::Json(nullptr)),
      app::Answer::value(app::Json({{"entries", {1, "two"}}})),
      app::Answer::error("Permission denied: /root"),
      app::Answer::bytes({0, 1, 255}),
  };
  for (const auto& answer : answers) {
    const std::string plain = reply_text(answer);
    add_events();
    const auto carried = nlohmann::json::parse(bundle_.take_into_reply(plain));
    auto without = carried;
    without.erase("events");
    EXPECT_EQ(without, nlohmann::json::parse(plain));
    EXPECT_EQ(carried["events"], expected()) << plain;
    // Nothing is left waiting, so nothing comes twice.
    EXPECT_TRUE(bundle_.empty());
    // With no events waiting the text comes back unchanged, without an empty "events" key.
    EXPECT_EQ(bundle_.take_into_reply(plain), plain);
  }
}

TEST_F(EventBundleTest, APageThatWentAwayGetsNothingOfTheOldOne) {
  add_events();
  bundle_.clear();
  EXPECT_EQ(bundle_.take_script(), "");
  EXPECT_EQ(bundle_.take_into_reply(R"({"ok":1})"), R"({"ok":1})");
}

}  // namespace
}  // namespace brinvale::platform::window

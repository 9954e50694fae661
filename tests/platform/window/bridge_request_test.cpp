/*
 * Evaluates JavaScript message literals in a real JavaScriptCore context and checks how
 * read_request turns each one into a BridgeRequest or an error text. The fixture's read evaluates
 * the expression, frees the message and hands back the variant. Accepted messages are checked for
 * their payload, which is JSON or bytes, and for the listen, unlisten and withEvents fields that
 * travel beside it. Refused messages must give one and the same text, whichever field was wrong.
 */
#include "platform/window/bridge_request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "js_test_context.h"

namespace brinvale::platform::window {
namespace {

class BridgeRequestTest : public ::testing::Test {
 protected:
  std::variant<BridgeRequest, std::string> read(const std::string& expression) {
    // The parentheses make the braces an object literal. A script that starts with a brace is
    // parsed as a block, where {cmd: 'x', args: {}} is a syntax error.
    JSCValue* message = js_.evaluate("(" + expression + ")");
    auto request = read_request(message);
    // The message is released before the test looks at the result, so a request must own what it
    // took from it.
    g_object_unref(message);
    return request;
  }
  JsTestContext js_;
};

TEST_F(BridgeRequestTest, ObjectArgumentsArriveAsJson) {
  auto request = read(R"({cmd: 'sftp_list', args: {sessionId: 's1', path: '/home', channel: '__CHANNEL__:3'}})");
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(request));
  const auto& call = std::get<BridgeRequest>(request);
  EXPECT_EQ(call.cmd, "sftp_list");
  // The channel marker must come through as an ordinary string: reading a request does not
  // interpret it.
  EXPECT_EQ(std::get<nlohmann::json>(call.payload),
            nlohmann::json({{"sessionId", "s1"}, {"path", "/home"}, {"channel", "__CHANNEL__:3"}}));
}

TEST_F(BridgeRequestTest, MissingOrNullArgumentsAreAnEmptyObject) {
  // A missing key, null and undefined all become {}, so a command handler sees an object in each
  // case.
  for (const char* message : {"{cmd: 'exit_app'}", "{cmd: 'exit_app', args: null}", "{cmd: 'exit_app', args: undefined}"}) {
    auto request = read(message);
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(request)) << message;
    EXPECT_EQ(std::get<nlohmann::json>(std::get<BridgeRequest>(request).payload), nlohmann::json::object()) << message;
  }
}

TEST_F(BridgeRequestTest, TypedArrayArgumentsArriveAsBytes) {
  auto request = read("{cmd: 'write_chunk', args: new Uint8Array([0, 255, 10, 13])}");
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(request));
  // std::get throws if the payload holds JSON, so this also proves that the bytes were not read as
  // an array of numbers.
  EXPECT_EQ(std::get<app::Bytes>(std::get<BridgeRequest>(request).payload), (app::Bytes{0, 255, 10, 13}));
}

TEST_F(BridgeRequestTest, SubscriptionsSentAlongArriveInTheirOrderAndABadListIsRefused) {
  auto request = read(R"({cmd: 'sftp_upload', args: {}, listen: ['sftp:progress:b', 'sftp:progress:c'],
                          unlisten: ['sftp:progress:a']})");
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(request));
  const auto& call = std::get<BridgeRequest>(request);
  EXPECT_EQ(call.listen, (std::vector<std::string>{"sftp:progress:b", "sftp:progress:c"}));
  EXPECT_EQ(call.unlisten, (std::vector<std::string>{"sftp:progress:a"}));

  // A null list and an absent one both read as empty, unlike the values of a wrong type below.
  auto plain = read("{cmd: 'sftp_upload', args: {}, listen: null}");
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(plain));
  EXPECT_TRUE(std::get<BridgeRequest>(plain).listen.empty());
  EXPECT_TRUE(std::get<BridgeRequest>(plain).unlisten.empty());

  // Each message breaks a list in its own way: a bare string, a number as element, an array as
  // element, an object in place of the list. JavaScript turns ['a'] into the string 'a', so
  // converting elements without checking their type would let the third one through.
  for (const char* message : {"{cmd: 'x', args: {}, listen: 'sftp:progress:a'}", "{cmd: 'x', args: {}, listen: [1]}",
                              "{cmd: 'x', args: {}, unlisten: [['a']]}", "{cmd: 'x', args: {}, unlisten: {a: 1}}"}) {
    auto refused = read(message);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << message;
    EXPECT_EQ(std::get<std::string>(refused), "invalid message: expected {cmd: string, args: object}") << message;
  }
}

TEST_F(BridgeRequestTest, OnlyACallThatSaysSoTakesEventsInItsReply) {
  const std::pair<const char*, bool> taken[] = {
      {"{cmd: 'x', args: {}, withEvents: true}", true},
      {"{cmd: 'x', args: {}, withEvents: false}", false},
      {"{cmd: 'x', args: {}, withEvents: null}", false},
      {"{cmd: 'x', args: {}}", false},
  };
  for (const auto& [message, with_events] : taken) {
    auto request = read(message);
    ASSERT_TRUE(std::holds_alternative<BridgeRequest>(request)) << message;
    EXPECT_EQ(std::get<BridgeRequest>(request).with_events, with_events) << message;
  }
  // Both values are truthy in JavaScript, so they are refused only if the flag is checked for its
  // type.
  for (const char* message : {"{cmd: 'x', args: {}, withEvents: 1}", "{cmd: 'x', args: {}, withEvents: 'yes'}"}) {
    auto refused = read(message);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << message;
    EXPECT_EQ(std::get<std::string>(refused), "invalid message: expected {cmd: string, args: object}") << message;
  }
}

TEST_F(BridgeRequestTest, MessagesWithoutACommandNameAreRefused) {
  for (const char* message : {"'sftp_list'", "42", "null", "[]", "{}", "{cmd: 5}", "{cmd: null, args: {}}",
                              "{command: 'x', args: {}}"}) {
    auto request = read(message);
    ASSERT_TRUE(std::holds_alternative<std::string>(request)) << message;
    EXPECT_EQ(std::get<std::string>(request), "invalid message: expected {cmd: string, args: object}");
  }
}

TEST_F(BridgeRequestTest, DeeplyNestedMessagesAreRefused) {
  // `depth` arrays or objects inside one another, built by a loop in the page's language.
  auto deep = [](int depth, bool objects) {
    // The innermost value is 0, so deep(2, true) gives {a: {a: 0}}. The loop keeps the script
    // short at any depth.
    return "(() => { let v = 0; for (let i = 0; i < " + std::to_string(depth) + "; ++i) v = " +
           (objects ? "{a: v}" : "[v]") + "; return v; })()";
  };
  // JavaScriptCore still writes tens of thousands of levels out as JSON text (it refuses
  // 100,000 itself), so the depth must be checked on that text before it is parsed.
  for (const bool objects : {false, true}) {
    // 128 levels beside args make 129 with the message around them, one past the limit of 128;
    // inside args they make 130.
    for (const int depth : {128, 30'000, 100'000}) {
      const std::string value = deep(depth, objects);
      // The depth of the whole message counts, so a deep value is refused even in a field that no
      // command reads.
      const std::pair<const char*, std::string> messages[] = {
          {"in args", "{cmd: 'sftp_list', args: {path: '/', x: " + value + "}}"},
          {"beside args", "{cmd: 'sftp_list', args: {}, x: " + value + "}"},
      };
      for (const auto& [where, message] : messages) {
        SCOPED_TRACE(std::to_string(depth) + (objects ? " objects " : " arrays ") + where);
        auto request = read(message);
        ASSERT_TRUE(std::holds_alternative<std::string>(request));
        EXPECT_EQ(std::get<std::string>(request), "invalid message: expected {cmd: string, args: object}");
      }
    }
  }
  // At the limit (the message, its arguments and 126 levels below them) the call goes through.
  auto request = read("{cmd: 'sftp_list', args: {x: " + deep(126, true) + "}}");
  ASSERT_TRUE(std::holds_alternative<BridgeRequest>(request));
  const nlohmann::json* level = &std::get<nlohmann::json>(std::get<BridgeRequest>(request).payload).at("x");
  int levels = 0;
  // Steps from x down through each "a" until it meets the number 0, which is no object; the count
  // shows that no level was cut off.
  for (; level->is_object(); level = &level->at("a")) ++levels;
  EXPECT_EQ(levels, 126);
}

}  // namespace
}  // namespace brinvale::platform::window

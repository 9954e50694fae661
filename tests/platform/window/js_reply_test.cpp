/*
 * Sends answers through reply_text and reply_value into a JavaScriptCore context and reads them
 * back with JSON.parse, as the page does. The reply is a string holding an object with one key: ok
 * for a value, bytes for base64 text, error for a message.
 */
#include "platform/window/js_reply.h"

#include <gtest/gtest.h>

#include "js_test_context.h"
#include "fs/entry.h"

namespace brinvale::platform::window {
namespace {

using namespace std::string_literals;

class JsReplyTest : public ::testing::Test {
 protected:
  // Puts the reply into the context as `reply`, the way the page receives it.
  void give(const app::Answer& answer) {
    JSCValue* value = reply_value(js_.get(), reply_text(answer));
    js_.set("reply", value);
    g_object_unref(value);
  }
  // What the page's invoke reads from the reply.
  nlohmann::json parsed() {
    EXPECT_EQ(js_.value_of("typeof reply"), "string");
    return js_.value_of("JSON.parse(reply)");
  }
  JsTestContext js_;
};

TEST_F(JsReplyTest, JsonAnswersArriveAsTheTextOfOk) {
  // The s suffix on the last text makes it a std::string with its length; as a plain literal it
  // would end at the \0.
  for (const nlohmann::json& value :
       {nlohmann::json(), nlohmann::json(false), nlohmann::json(42), nlohmann::json("v1.0.5"),
        nlohmann::json::parse(R"({"entries":[{"name":"a \"b\"","size":1}],"more":null})"),
        nlohmann::json::array({1, "x"}), nlohmann::json("nul \0 inside, \u00e9 and \U0001F600"s)}) {
    give(app::Answer::value(app::Json(value)));
    EXPECT_EQ(parsed(), nlohmann::json({{"ok", value}}));
  }
}

TEST_F(JsReplyTest, RecordKeysReachThePageInTheRecordsOrder) {
  app::Json entries = app::Json::array();
  entries.push_back(fs::SftpFileEntry{"a.txt", "/srv/a.txt", false, false, std::nullopt, 3, 1700000000, 0100644,
                                        "root", "root"});
  give(app::Answer::value(app::Json::array({"/srv", std::move(entries)})));
  // Object.keys shows the order the page sees. Reading the record back as nlohmann::json would
  // hide it, since that type sorts its keys.
  EXPECT_EQ(js_.value_of("Object.keys(JSON.parse(reply).ok[1][0])"),
            nlohmann::json::array({"name", "path", "is_dir", "is_symlink", "symlink_target", "size", "modified",
                                   "permissions", "owner", "group"}));
}

TEST_F(JsReplyTest, ByteAnswersTravelAsBase64Text) {
  give(app::Answer::bytes({0, 1, 127, 128, 255}));
  // 0, 1, 127 give the 6-bit groups 0, 0, 5, 63, so "AAF/"; 128, 255 give 32, 15, 60 and one pad,
  // so "gP8=".
  EXPECT_EQ(parsed(), nlohmann::json({{"bytes", "AAF/gP8="}}));

  give(app::Answer::bytes({}));
  EXPECT_EQ(parsed(), nlohmann::json({{"bytes", ""}}));
}

TEST_F(JsReplyTest, ErrorsArriveWithTheirText) {
  give(app::Answer::error("Command nope_nope not found"));
  EXPECT_EQ(parsed(), nlohmann::json({{"error", "Command nope_nope not found"}}));
  give(app::Answer::error("bad \xff byte"));
  // The lone byte becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(js_.value_of("JSON.parse(reply).error"), "bad \xef\xbf\xbd byte");
}

TEST_F(JsReplyTest, InvalidUtf8InsideAValueIsReplacedNotDropped) {
  give(app::Answer::value({{"name", "caf\xe9.txt"}}));
  // E9 opens a three-byte sequence that the dot does not continue, so just that byte is replaced
  // and the dot stays.
  EXPECT_EQ(js_.value_of("JSON.parse(reply).ok.name"), "caf\xef\xbf\xbd.txt");
}

}  // namespace
}  // namespace brinvale::platform::window

#include "platform/window/js_reply.h"

#include <gtest/gtest.h>

#include "js_test_context.h"

namespace brinvale::platform::window {
namespace {

class JsReplyTest : public ::testing::Test {
 protected:
  // Puts the reply into the context as `reply`.
  void give(const app::Answer& answer) {
    JSCValue* value = reply_value(js_.get(), answer);
    js_.set("reply", value);
    g_object_unref(value);
  }
  JsTestContext js_;
};

TEST_F(JsReplyTest, JsonAnswersResolveAsOk) {
  for (const nlohmann::json& value :
       {nlohmann::json(), nlohmann::json(false), nlohmann::json(42), nlohmann::json("v1.0.5"),
        nlohmann::json::parse(R"({"entries":[{"name":"a \"b\"","size":1}],"more":null})"),
        nlohmann::json::array({1, "x"})}) {
    give(app::Answer::value(value));
    EXPECT_EQ(js_.value_of("reply"), nlohmann::json({{"ok", value}}));
  }
}

TEST_F(JsReplyTest, ByteAnswersTravelAsBase64Text) {
  give(app::Answer::bytes({0, 1, 127, 128, 255}));
  EXPECT_EQ(js_.value_of("reply"), nlohmann::json({{"bytes", "AAF/gP8="}}));

  give(app::Answer::bytes({}));
  EXPECT_EQ(js_.value_of("reply"), nlohmann::json({{"bytes", ""}}));
}

TEST_F(JsReplyTest, ErrorsResolveWithTheirText) {
  give(app::Answer::error("Command nope_nope not found"));
  EXPECT_EQ(js_.value_of("reply"), nlohmann::json({{"error", "Command nope_nope not found"}}));
  give(app::Answer::error("bad \xff byte"));
  EXPECT_EQ(js_.value_of("reply.error"), "bad \xef\xbf\xbd byte");
}

}  // namespace
}  // namespace brinvale::platform::window

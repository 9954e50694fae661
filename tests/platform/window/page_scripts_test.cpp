/*
 * Runs the scripts of event_script and channel_script in JavaScriptCore against a receiver that
 * records its calls, then compares the record with what was sent. An empty text from run means
 * that the script parsed and threw nothing. Loops empty calls before each case, so a comparison
 * sees the calls of that case alone.
 */
#include "platform/window/page_scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "js_test_context.h"
#include "transfer/progress.h"

namespace brinvale::platform::window {
namespace {

// The page's receiver, recording what the host hands it.
constexpr const char* kReceiver = R"(
  var calls = [];
  var window = { __BRINVALE_IPC__: {
    emit: function (name, payload) { calls.push({kind: 'event', name: name, payload: payload}); },
    channel: function (id, data) { calls.push({kind: 'channel', id: id, idType: typeof id, data: data}); },
  } };
)";

class PageScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(js_.run(kReceiver), ""); }
  JsTestContext js_;
};

TEST_F(PageScriptsTest, EventsReachTheReceiverWithNameAndPayloadIntact) {
  // The payload holds what is hard to carry in a script: quotes, closing script tags, U+2028 and
  // U+2029, which older JavaScript takes for line ends inside a string, and 2^53 - 1, the largest
  // integer a JavaScript number is sure to hold exactly.
  const nlohmann::json payload = {
      {"width", 1440},
      {"nested", {{"list", {1, "two", nullptr, false, 2.5}}}},
      {"quote\"key", "it's \"quoted\" \\ </script><script>alert(1)</script>"},
      {"unicode", "h\xc3\xa9llo \xe2\x80\xa8 \xe2\x80\xa9 \xf0\x9f\x93\x81"},
      {"big", 9007199254740991LL},
  };
  const std::string names[] = {
      "brinvale://resize", "a\"b", "back\\slash", "line\nbreak\r\t", "');window.x=1;('", "</script>",
      "\xe2\x80\xa8", "",
  };
  for (const std::string& name : names) {
    ASSERT_EQ(js_.run("calls = [];"), "");
    ASSERT_EQ(js_.run(event_script(name, payload)), "") << name;
    EXPECT_EQ(js_.value_of("calls"), nlohmann::json::array({{{"kind", "event"}, {"name", name}, {"payload", payload}}}))
        << name;
  }
  // One of the names tries to close the call and set x, which would show here.
  EXPECT_EQ(js_.value_of("window.x === undefined"), true);
}

TEST_F(PageScriptsTest, EventPayloadsOfEveryJsonKindArrive) {
  for (const nlohmann::json& payload :
       {nlohmann::json(), nlohmann::json(true), nlohmann::json(-3), nlohmann::json("text"), nlohmann::json::array(),
        nlohmann::json::object()}) {
    ASSERT_EQ(js_.run("calls = [];"), "");
    ASSERT_EQ(js_.run(event_script("e", payload)), "") << payload;
    EXPECT_EQ(js_.value_of("calls[0].payload"), payload);
  }
}

TEST_F(PageScriptsTest, PayloadKeysReachThePageInTheRecordsOrder) {
  const transfer::TransferProgress progress{"t-1", "a.bin", "download", 5, 10, 0, false, std::nullopt};
  ASSERT_EQ(js_.run(event_script("sftp:progress:t-1", progress.to_json())), "");
  // The keys are listed on the page's side because nlohmann::json would sort them on the way back.
  EXPECT_EQ(js_.value_of("Object.keys(calls[0].payload)"),
            nlohmann::json::array({"transfer_id", "file_name", "direction", "bytes_transferred", "total_bytes",
                                   "speed_bytes_per_sec", "is_complete", "error"}));
}

TEST_F(PageScriptsTest, TextThatIsNotUtf8StillMakesAValidScript) {
  // C3 opens a two-byte sequence that the end of the text cuts short, so it is replaced like the
  // lone FF.
  ASSERT_EQ(js_.run(event_script("bad\xff", {{"v", "x\xc3"}})), "");
  EXPECT_EQ(js_.value_of("calls[0].name"), "bad\xef\xbf\xbd");
  EXPECT_EQ(js_.value_of("calls[0].payload.v"), "x\xef\xbf\xbd");
}

TEST_F(PageScriptsTest, ChannelDataArrivesAsBase64UnderTheNumericId) {
  // 'h', 'i' and FF are the 6-bit groups 26, 6, 39, 63, which base64 writes as "aGn/".
  ASSERT_EQ(js_.run(channel_script("7", {'h', 'i', 0xff})), "");
  ASSERT_EQ(js_.run(channel_script("0", {})), "");
  EXPECT_EQ(js_.value_of("calls"), nlohmann::json::parse(R"([
      {"kind": "channel", "id": 7, "idType": "number", "data": "aGn/"},
      {"kind": "channel", "id": 0, "idType": "number", "data": ""}])"));
}

TEST_F(PageScriptsTest, ChannelIdsThatAreNotNumbersArriveAsPlainStrings) {
  // As numbers these would change or run as code: "007" would lose its zeros, "1e3" would become
  // 1000, and the twenty-digit one would be rounded.
  for (const std::string id : {"007", "1);window.x=1;(", "12a", "-1", "1e3", "", "99999999999999999999"}) {
    ASSERT_EQ(js_.run("calls = [];"), "");
    ASSERT_EQ(js_.run(channel_script(id, {1, 2})), "") << id;
    EXPECT_EQ(js_.value_of("calls[0].id"), id);
    EXPECT_EQ(js_.value_of("calls[0].data"), "AQI=");
  }
  EXPECT_EQ(js_.value_of("window.x === undefined"), true);
}

}  // namespace
}  // namespace brinvale::platform::window

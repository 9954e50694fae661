// The headless bridge as a real process: command matching and argument decoding texts as
// the front end would see them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bridge_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using nlohmann::json;
using testing::BridgeProcess;
using testing::TempDir;

struct Case {
  const char* name;
  const char* cmd;
  json args;
  json expected;  // {"ok": ...} or {"error": "..."}
};

class BridgeTest : public ::testing::Test {
 protected:
  TempDir home_{"bridge-home"};
  BridgeProcess bridge_{home_.path()};
};

TEST_F(BridgeTest, MatchesNamesExactlyAndDecodesArguments) {
  const std::string missing =
      "invalid args `transferId` for command `sftp_cancel_transfer`: "
      "command sftp_cancel_transfer missing required key transferId";
  const std::vector<Case> cases = {
      {"upper case", "SSH_CONNECT", json::object(), {{"error", "Command SSH_CONNECT not found"}}},
      {"case differs", "SFTP_CANCEL_TRANSFER", json::object(), {{"error", "Command SFTP_CANCEL_TRANSFER not found"}}},
      {"trailing blank", "exit_app ", json::object(), {{"error", "Command exit_app  not found"}}},
      {"prefix", "sftp_cancel_transfe", json::object(), {{"error", "Command sftp_cancel_transfe not found"}}},
      {"empty name", "", json::object(), {{"error", "Command  not found"}}},
      {"missing key", "sftp_cancel_transfer", json::object(), {{"error", missing}}},
      {"other keys only", "sftp_cancel_transfer", {{"transfer_id", "t-1"}}, {{"error", missing}}},
      {"null for required", "sftp_cancel_transfer", {{"transferId", nullptr}},
       {{"error", "invalid args `transferId` for command `sftp_cancel_transfer`: invalid type: null, expected a string"}}},
      {"wrong type", "sftp_cancel_transfer", {{"transferId", 5}},
       {{"error",
         "invalid args `transferId` for command `sftp_cancel_transfer`: invalid type: integer `5`, expected a string"}}},
      {"extra keys ignored", "sftp_cancel_transfer", {{"transferId", "t-1"}, {"unused", true}}, {{"ok", nullptr}}},
      {"no parameters", "sftp_cancel_all_transfers", {{"anything", 1}}, {{"ok", nullptr}}},
      {"reset", "sftp_reset_cancel_transfers", json::object(), {{"ok", nullptr}}},
      {"update cancel", "app_cancel_update_download", json::object(), {{"ok", nullptr}}},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = bridge_.call(++id, c.cmd, c.args);
    answer.erase("id");
    EXPECT_EQ(answer, c.expected);
  }
}

TEST_F(BridgeTest, ImmediateCommandsWriteTheirLogLines) {
  bridge_.call(1, "sftp_cancel_transfer", {{"transferId", "t-42"}});
  bridge_.call(2, "sftp_cancel_all_transfers");
  EXPECT_EQ(bridge_.close_and_wait(), 0);
  std::ifstream file(home_.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("[commands::sftp][INFO] Command sftp_cancel_transfer: transfer_id='t-42'\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[commands::sftp][INFO] Command sftp_cancel_all_transfers: stopping all active transfers\n"),
            std::string::npos)
      << log;
}

TEST_F(BridgeTest, ABytesPayloadFailsTheFirstKeyedParameter) {
  bridge_.send_line(R"({"id":1,"cmd":"sftp_cancel_transfer","bytes":"AAEC"})");
  EXPECT_EQ(bridge_.read_message()["error"],
            "invalid args `transferId` for command `sftp_cancel_transfer`: command sftp_cancel_transfer expected a "
            "value for key transferId but the IPC call used a bytes payload");
  // A command without keyed parameters does not look at the payload.
  bridge_.send_line(R"({"id":2,"cmd":"sftp_cancel_all_transfers","bytes":"AAEC"})");
  EXPECT_EQ(bridge_.read_message(), json({{"id", 2}, {"ok", nullptr}}));
}

TEST_F(BridgeTest, MalformedLinesAreRefusedAndTheBridgeGoesOn) {
  bridge_.send_line("not json");
  EXPECT_EQ(bridge_.read_message(), json({{"id", nullptr}, {"error", "invalid request: a line must be one JSON object"}}));
  bridge_.send_line(R"({"id":7,"args":{}})");
  EXPECT_EQ(bridge_.read_message(), json({{"id", 7}, {"error", "invalid request: \"cmd\" must be a string"}}));
  bridge_.send_line(R"({"id":8,"cmd":"sftp_cancel_transfer","bytes":"not base64!"})");
  EXPECT_EQ(bridge_.read_message(), json({{"id", 8}, {"error", "invalid request: \"bytes\" must be Base64 text"}}));
  EXPECT_EQ(bridge_.call(9, "sftp_reset_cancel_transfers"), json({{"id", 9}, {"ok", nullptr}}));
}

// `depth` arrays ("[[...]]") or objects ("{"a":{"a":...}}") inside one another.
std::string nested(std::size_t depth, bool objects) {
  std::string text;
  text.reserve(depth * 6);
  for (std::size_t i = 0; i < depth; ++i) text += objects ? R"({"a":)" : "[";
  text += "0";
  for (std::size_t i = 0; i < depth; ++i) text += objects ? '}' : ']';
  return text;
}

TEST_F(BridgeTest, DeeplyNestedRequestsAreRefusedAndTheBridgeGoesOn) {
  const json refused = {{"id", nullptr}, {"error", "invalid request: a line must be one JSON object"}};
  struct Deep {
    std::string name;
    std::string line;
  };
  std::vector<Deep> cases;
  for (const bool objects : {false, true}) {
    const std::string kind = objects ? "objects" : "arrays";
    const std::string deep = nested(100'000, objects);
    cases.push_back({"args of deep " + kind,
                     R"({"id":1,"cmd":"sftp_cancel_transfer","args":{"transferId":"t","x":)" + deep + "}}"});
    cases.push_back({"deep id of " + kind, R"({"id":)" + deep + R"(,"cmd":"sftp_cancel_all_transfers"})"});
    cases.push_back({"line of deep " + kind, deep});
  }
  // Just past the limit: the request itself, its arguments and 127 levels below them.
  cases.push_back({"one level too many",
                   R"({"id":1,"cmd":"sftp_cancel_all_transfers","args":{"x":)" + nested(127, true) + "}}"});
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_.send_line(c.line);
    EXPECT_EQ(bridge_.read_message(), refused);
    ++id;
    EXPECT_EQ(bridge_.call(id, "sftp_cancel_all_transfers"), json({{"id", id}, {"ok", nullptr}}));
  }

  // What the commands send is far shallower; brackets and quotes inside strings do not nest.
  const std::string brackets = std::string(500, '[') + "\\\"" + std::string(500, '{');
  const std::vector<Deep> answered = {
      {"at the limit", R"({"id":1,"cmd":"sftp_cancel_all_transfers","args":{"x":)" + nested(126, true) + "}}"},
      {"brackets in strings", R"({"id":1,"cmd":"sftp_cancel_transfer","args":{"transferId":")" + brackets +
                                  R"(","[":")" + brackets + R"("}})"},
  };
  for (const auto& c : answered) {
    SCOPED_TRACE(c.name);
    bridge_.send_line(c.line);
    EXPECT_EQ(bridge_.read_message(), json({{"id", 1}, {"ok", nullptr}}));
  }
}

TEST_F(BridgeTest, ExitAppAnswersAndEndsTheProcessWithCodeZero) {
  EXPECT_EQ(bridge_.call(1, "exit_app"), json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(bridge_.wait(), 0);
}

TEST_F(BridgeTest, EndOfInputEndsTheProcessWithCodeZero) {
  EXPECT_EQ(bridge_.call(1, "sftp_cancel_all_transfers"), json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(bridge_.close_and_wait(), 0);
}

}  // namespace
}  // namespace brinvale

// The headless bridge as a real process: command matching and argument decoding texts as
// the front end would see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/bridge_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using nlohmann::json;
using testing::BridgeProcess;
using testing::TempDir;

// One request and the answer it must get, leaving out the id, which the loop removes before
// comparing.
struct Case {
  const char* name;
  const char* cmd;
  json args;
  json expected;  // {"ok": ...} or {"error": "..."}
};

// Each test gets a fresh bridge process with a home folder of its own. home_ must stay declared
// before bridge_: members are built in this order and destroyed in reverse, so the folder exists
// before the process starts and outlasts the bridge_ object.
class BridgeTest : public ::testing::Test {
 protected:
  TempDir home_{"bridge-home"};
  BridgeProcess bridge_{home_.path()};
};

TEST_F(BridgeTest, MatchesNamesExactlyAndDecodesArguments) {
  // Argument names are matched exactly too, so sending transfer_id instead of transferId gets this
  // same text.
  const std::string missing =
      "invalid args `transferId` for command `sftp_cancel_transfer`: "
      "command sftp_cancel_transfer missing required key transferId";
  // The name is echoed unchanged: "exit_app " with its trailing blank yields two blanks before
  // "not found", and the empty name does likewise. A null or a number for a required string is a
  // type error, not a missing key. Unknown arguments are ignored.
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
  // The log is read only after the process has ended, so that the check does not race with its
  // writing.
  EXPECT_EQ(bridge_.close_and_wait(), 0);
  std::ifstream file(home_.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The newline in the searched text makes sure nothing follows the message on its line.
  EXPECT_NE(log.find("[commands::sftp][INFO] Command sftp_cancel_transfer: transfer_id='t-42'\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[commands::sftp][INFO] Command sftp_cancel_all_transfers: stopping all active transfers\n"),
            std::string::npos)
      << log;
}

TEST_F(BridgeTest, ABytesPayloadFailsTheFirstKeyedParameter) {
  // Sent as a raw line because call() passes its arguments under "args", while this request
  // carries "bytes" instead.
  bridge_.send_line(R"({"id":1,"cmd":"sftp_cancel_transfer","bytes":"AAEC"})");
  EXPECT_EQ(bridge_.read_message()["error"],
            "invalid args `transferId` for command `sftp_cancel_transfer`: command sftp_cancel_transfer expected a "
            "value for key transferId but the IPC call used a bytes payload");
  // A command without keyed parameters does not look at the payload.
  bridge_.send_line(R"({"id":2,"cmd":"sftp_cancel_all_transfers","bytes":"AAEC"})");
  EXPECT_EQ(bridge_.read_message(), json({{"id", 2}, {"ok", nullptr}}));
}

// The answer repeats the id where one could be read, as with 7 and 8, and has null where the line
// was no object at all. The last call shows that the bridge still works after three refusals.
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
  // An object level takes six characters, five to open and one to close; an array level takes two.
  text.reserve(depth * 6);
  for (std::size_t i = 0; i < depth; ++i) text += objects ? R"({"a":)" : "[";
  text += "0";
  for (std::size_t i = 0; i < depth; ++i) text += objects ? '}' : ']';
  return text;
}

// Each refused line is followed by an ordinary call. Its answer would not line up if the bridge
// had died or had left part of the deep line unread.
TEST_F(BridgeTest, DeeplyNestedRequestsAreRefusedAndTheBridgeGoesOn) {
  const std::string refusal = "invalid request: a line must be one JSON object";
  struct Deep {
    std::string name;
    std::string line;
    json id = nullptr;  // answered with the id where it comes before the deep part
  };
  std::vector<Deep> cases;
  // Each kind of nesting is placed in four spots: after the id, inside the id, before the id, and
  // as the entire line. Only the first can be answered with its id, because the other three reach
  // the deep part before a usable id.
  for (const bool objects : {false, true}) {
    const std::string kind = objects ? "objects" : "arrays";
    const std::string deep = nested(100'000, objects);
    cases.push_back({"args of deep " + kind,
                     R"({"id":1,"cmd":"sftp_cancel_transfer","args":{"transferId":"t","x":)" + deep + "}}", 1});
    cases.push_back({"deep id of " + kind, R"({"id":)" + deep + R"(,"cmd":"sftp_cancel_all_transfers"})"});
    cases.push_back({"id after the deep part in " + kind,
                     R"({"cmd":"sftp_cancel_all_transfers","args":)" + deep + R"(,"id":3})"});
    cases.push_back({"line of deep " + kind, deep});
  }
  // Just past the limit: the request itself, its arguments and 127 levels below them.
  cases.push_back({"one level too many",
                   R"({"id":"r-2","cmd":"sftp_cancel_all_transfers","args":{"x":)" + nested(127, true) + "}}", "r-2"});
  // Follow-up calls count from here, so their ids stay apart from those written in the cases.
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_.send_line(c.line);
    EXPECT_EQ(bridge_.read_message(), json({{"id", c.id}, {"error", refusal}}));
    ++id;
    EXPECT_EQ(bridge_.call(id, "sftp_cancel_all_transfers"), json({{"id", id}, {"ok", nullptr}}));
  }

  // What the commands send is far shallower; brackets and quotes inside strings do not nest.
  const std::string brackets = std::string(500, '[') + "\\\"" + std::string(500, '{');
  // The request, its arguments and 126 levels make 128, which is accepted; the refused case above
  // has 127 levels below the arguments and so 129. The ids are left at null here because the loop
  // expects 1 for both.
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

// The parsed value keeps the last of a key given twice: a request whose text gives one twice,
// wherever, is refused before anything runs.
TEST_F(BridgeTest, ARequestGivingAKeyTwiceIsRefusedAndNothingRuns) {
  TempDir scratch("bridge-repeats");
  const std::string a = (scratch.path() / "a").string();
  const std::string b = (scratch.path() / "b").string();
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  // Members without the outer braces, for a command that would delete folder a. If a refused
  // request were carried out after all, the missing folder would show it at the end.
  const std::string remove_a = R"("cmd":"sftp_remove_local","args":{"path":")" + a + R"("})";
  // key is the top-level argument and repeated is the name given twice. They differ when the
  // repeat lies deeper, as with "o" and "k" in the deep case.
  auto args_text = [](const char* cmd, const char* key, const char* repeated) {
    return fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`", key, cmd, repeated);
  };
  // Inside the request this reaches 33 levels: the request, its arguments, 30 wrappers and the
  // object with the repeat. That is well below the depth limit, so the refusal is due to the
  // repeat alone.
  std::string deep_repeat;  // 30 levels down
  for (int i = 0; i < 30; ++i) deep_repeat += R"({"a":)";
  deep_repeat += R"({"k":1,"k":2})" + std::string(30, '}');
  struct Repeat {
    const char* name;
    std::string line;
    json answer;
  };
  // A repeat outside the arguments is reported as an invalid request, and one inside them names
  // the argument that holds it. The id is echoed unless it is itself the repeated key, where the
  // answer has null. In "command twice" a parser keeping the last value would run the removal.
  const std::vector<Repeat> cases = {
      {"command twice", R"({"id":7,"cmd":"sftp_get_default_local_path",)" + remove_a + "}",
       {{"id", 7}, {"error", "invalid request: duplicate field `cmd`"}}},
      {"id twice", R"({"id":1006,"id":1007,)" + remove_a + "}",
       {{"id", nullptr}, {"error", "invalid request: duplicate field `id`"}}},
      {"args twice", R"({"id":2,"cmd":"sftp_remove_local","args":{"path":")" + b + R"("},"args":{"path":")" + a + R"("}})",
       {{"id", 2}, {"error", "invalid request: duplicate field `args`"}}},
      {"member no one reads", R"({"id":3,"x":1,"x":2,)" + remove_a + "}",
       {{"id", 3}, {"error", "invalid request: duplicate field `x`"}}},
      {"inside a member no one reads", R"({"id":4,"x":{"k":1,"k":2},)" + remove_a + "}",
       {{"id", 4}, {"error", "invalid request: duplicate field `k`"}}},
      {"argument twice", R"({"id":5,"cmd":"sftp_remove_local","args":{"path":")" + a + R"(","path":")" + b + R"("}})",
       {{"id", 5}, {"error", args_text("sftp_remove_local", "path", "path")}}},
      {"argument no parameter reads", R"({"id":6,"cmd":"sftp_remove_local","args":{"path":")" + a + R"(","o":0,"o":1}})",
       {{"id", 6}, {"error", args_text("sftp_remove_local", "o", "o")}}},
      {"deep inside an argument",
       R"({"id":8,"cmd":"sftp_remove_local","args":{"path":")" + a + R"(","o":)" + deep_repeat + "}}",
       {{"id", 8}, {"error", args_text("sftp_remove_local", "o", "k")}}},
      {"immediate command", R"({"id":9,"cmd":"sftp_cancel_transfer","args":{"transferId":"t","transferId":"u"}})",
       {{"id", 9}, {"error", args_text("sftp_cancel_transfer", "transferId", "transferId")}}},
  };
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_.send_line(c.line);
    EXPECT_EQ(bridge_.read_message(), c.answer);
    ++id;
    EXPECT_EQ(bridge_.call(id, "sftp_cancel_all_transfers"), json({{"id", id}, {"ok", nullptr}}));
  }
  EXPECT_TRUE(std::filesystem::exists(a));
  EXPECT_TRUE(std::filesystem::exists(b));
  // Given once, the same request runs.
  ++id;
  // Shows that the folders survived because the requests were refused, and not because the removal
  // could not have worked.
  EXPECT_EQ(bridge_.call(id, "sftp_remove_local", {{"path", a}}), json({{"id", id}, {"ok", nullptr}}));
  EXPECT_FALSE(std::filesystem::exists(a));
}

// What() of an exception is a C string: a NUL in a path or a name must not cut the text
// that carries it.
TEST_F(BridgeTest, AnErrorTextKeepsWhatFollowsANul) {
  // Joined from std::string parts because a single C literal would end at the NUL when converted.
  const std::string nul = std::string("a") + '\0' + "DELE /victim";
  struct Cut {
    const char* cmd;
    json args;
    std::string error;  // the NUL shown as \u0000
  };
  const std::string shown = "a\\u0000DELE /victim";
  // The four commands put the text into different messages: a session id, a local path, an edit id
  // and a profile id.
  const std::vector<Cut> cases = {
      {"sftp_remove_remote_file", {{"sessionId", nul}, {"path", "/x"}}, "Session '" + shown + "' not found"},
      {"sftp_read_local_file_text", {{"path", "/" + nul}}, "Invalid local path '/" + shown + "'"},
      {"sftp_retry_external_edit_upload", {{"editId", nul}}, "External edit '" + shown + "' not found"},
      {"keychain_rename_profile", {{"id", nul}, {"newName", "n"}}, "Profile not found: " + shown},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ++id;
    EXPECT_EQ(bridge_.call(id, c.cmd, c.args), json({{"id", id}, {"error", c.error}}));
  }
}

// The answer must arrive before the process ends. wait() is used without closing the input, so the
// exit has to come from the command itself.
TEST_F(BridgeTest, ExitAppAnswersAndEndsTheProcessWithCodeZero) {
  EXPECT_EQ(bridge_.call(1, "exit_app"), json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(bridge_.wait(), 0);
}

// The call comes first so that the bridge is known to be running and answering before its input is
// closed.
TEST_F(BridgeTest, EndOfInputEndsTheProcessWithCodeZero) {
  EXPECT_EQ(bridge_.call(1, "sftp_cancel_all_transfers"), json({{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(bridge_.close_and_wait(), 0);
}

}  // namespace
}  // namespace brinvale

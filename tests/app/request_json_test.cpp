// Reading a request's JSON text: the value as the JSON reader gives it, and every key that an
// object of the text repeats, placed by the keys and list positions that lead to it; and what
// a host reads of it: the repeat it refuses, and the id it answers with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/request_json.h"

namespace brinvale::app {

void PrintTo(const RepeatedKey& repeated, std::ostream* out) {
  *out << nlohmann::json(repeated.object).dump() << " " << repeated.key;
}

namespace {

using nlohmann::json;

TEST(RequestJson, NotesRepeatedKeysWhereTheyStand) {
  struct Case {
    const char* text;
    RepeatedKeys repeated;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2,"a":3})", {{{}, "a"}, {{}, "a"}}},
      {R"({"l":[0,{"k":1,"k":2},[{"z":0,"z":[1]}],{"k":1}],"m":{"n":{"k":1,"k":2}}})",
       {{{"l", "1"}, "k"}, {{"l", "2", "0"}, "z"}, {{"m", "n"}, "k"}}},
      // The first "o" and what it repeated are replaced by the second one.
      {R"({"o":{"k":1,"k":2},"o":{"j":1,"j":2}})", {{{}, "o"}, {{"o"}, "j"}}},
      {R"([{"a":1,"a":1},{"a":1}])", {{{"0"}, "a"}}},
      {R"({"a":1,"a":)", {}},  // not JSON
      // Only the third "o" stays, with what it repeats; the second one's repeat goes with it.
      {R"({"o":{"k":1,"k":2},"x":{"y":1,"y":1},"o":{"j":{"i":1,"i":1}},"o":{"h":1,"h":1}})",
       {{{"x"}, "y"}, {{}, "o"}, {{}, "o"}, {{"o"}, "h"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedRequest parsed = parse_request_json(c.text);
    EXPECT_EQ(parsed.repeated, c.repeated);
    const json plain = json::parse(c.text, nullptr, false);
    ASSERT_EQ(parsed.value.is_discarded(), plain.is_discarded());
    if (!plain.is_discarded()) {
      EXPECT_EQ(parsed.value, plain);
    }
  }
}

TEST(RequestJson, NotesNoRepeatsFarBelowTheTop) {
  const std::string deep = std::string(16, '[') + R"({"a":1,"a":2})" + std::string(16, ']');
  EXPECT_EQ(parse_request_json(deep).repeated, RepeatedKeys{});
  const std::string shallow = std::string(15, '[') + R"({"a":1,"a":2})" + std::string(15, ']');
  EXPECT_EQ(parse_request_json(shallow).repeated, (RepeatedKeys{{std::vector<std::string>(15, "0"), "a"}}));
}

// `depth` objects inside one another ({"a":{"a":...}}), around `inner`.
std::string nested(std::size_t depth, const std::string& inner) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += inner;
  return text + std::string(depth, '}');
}

TEST(HostRequest, FindsTheFirstRepeatAtAnyDepthAndTellsWhoRefusesIt) {
  struct Case {
    std::string text;
    std::optional<std::string> repeated;          // the host refuses
    std::optional<RepeatedKey> repeated_in_args;  // the command refuses
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"c","args":{"p":1}})", std::nullopt, std::nullopt},
      {R"({"id":1,"cmd":"a","cmd":"b"})", "cmd", std::nullopt},
      {R"({"id":1,"id":2,"cmd":"c"})", "id", std::nullopt},
      // A member repeated wins over a repeat inside one, wherever each stands.
      {R"({"args":{"p":1,"p":2},"cmd":"a","cmd":"b"})", "cmd", std::nullopt},
      {R"({"args":{"p":1},"args":{"q":1}})", "args", std::nullopt},
      {R"({"cmd":"c","listen":[{"e":1,"e":2}]})", "e", std::nullopt},
      {R"({"cmd":"c","args":{"path":"/a","path":"/b"}})", std::nullopt, RepeatedKey{{}, "path"}},
      {R"({"cmd":"c","args":{"l":[0,{"k":1,"k":2}]}})", std::nullopt, RepeatedKey{{"l", "1"}, "k"}},
      // The first in the text, even one whose value a later repeat replaces.
      {R"({"cmd":"c","args":{"o":{"k":1,"k":2},"o":3}})", std::nullopt, RepeatedKey{{"o"}, "k"}},
      // Far below where every repeat is noted for the files' readers.
      {R"({"cmd":"c","args":)" + nested(40, R"({"z":1,"z":2})") + "}", std::nullopt,
       RepeatedKey{std::vector<std::string>(40, "a"), "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const HostRequest read = read_host_request(c.text);
    EXPECT_FALSE(read.value.is_discarded());
    EXPECT_EQ(read.repeated, c.repeated);
    EXPECT_EQ(read.repeated_in_args, c.repeated_in_args);
  }
}

TEST(HostRequest, ReadsTheIdWhereItStandsBeforeAFault) {
  const std::string deep = nested(200, "0");
  struct Case {
    std::string text;
    json id;
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"c"})", 7},
      {R"({"cmd":"c","id":{"n":[1]}})", {{"n", {1}}}},
      {R"({"id":7,"id":8,"cmd":"c"})", nullptr},
      // Refused texts: the id read before the fault, a plain value at the top.
      {R"({"id":7,"cmd":"c","args":)" + deep + "}", 7},
      {R"({"id":"r-1","args":)" + deep + "}", "r-1"},
      {R"({"id":null,"x":)" + deep + "}", nullptr},
      {R"({"id":7,"cmd":"c",)", 7},
      {R"({"x":)" + deep + R"(,"id":7})", nullptr},
      {R"({"id":)" + deep + "}", nullptr},
      {R"({"a":{"id":7},"b":)" + deep + "}", nullptr},
      {R"({"id":7,"id":8,"x":)" + deep + "}", nullptr},
      {"[7," + deep + "]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(read_host_request(c.text).id, c.id);
  }
  EXPECT_TRUE(read_host_request(cases[3].text).value.is_discarded());
}

}  // namespace
}  // namespace brinvale::app

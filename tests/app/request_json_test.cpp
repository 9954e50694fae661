// Reading a request's JSON text: the value as the JSON reader gives it, and every key that an
// object of the text repeats, placed by the keys and list positions that lead to it.
#include <gtest/gtest.h>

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

TEST(RequestJson, PlacesTheRepeatsOfOneMemberFromThatMember) {
  const auto parsed = parse_request_json(R"({"id":1,"id":2,"args":{"c":{"p":1,"p":2}},"other":{"q":1,"q":2}})");
  EXPECT_EQ(repeated_within(parsed.repeated, "args"), (RepeatedKeys{{{"c"}, "p"}}));
  EXPECT_EQ(repeated_within(parsed.repeated, "missing"), RepeatedKeys{});
}

}  // namespace
}  // namespace brinvale::app

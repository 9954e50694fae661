/*
 * Checks how command arguments are decoded from JSON into C++ types, and the exact error text when
 * a value does not fit. Refusals go through `error_of`, which turns one decode into a string, so
 * that a table can hold success and failure alike; the other tests read several keys through one
 * reader.
 */
#include "app/args.h"

#include <gtest/gtest.h>

namespace brinvale::app {
namespace {

using nlohmann::json;

// Runs one decode and answers its error text, or "" when it succeeded.
template <class T>
std::string error_of(const json& args, const char* key = "v") {
  Payload payload = args;
  Args reader("cmd_x", payload);
  // Only `ArgError` is turned into text; any other exception leaves the helper and fails the test
  // that called it.
  try {
    (void)reader.required<T>(key);
    return "";
  } catch (const ArgError& e) {
    return e.what();
  }
}

TEST(ArgsTest, UnsignedWidthsRefuseNegativeAndTooLargeValues) {
  const std::string prefix = "invalid args `v` for command `cmd_x`: ";
  struct Case {
    std::string got;
    std::string want;
  };
  // Most pairs sit at a border: 65535 fits u16 and 65536 does not, and 4294967296 is one more than
  // u32 holds. A number out of range is an "invalid value", whereas 1.5 or "5" is an "invalid
  // type". In a list the offending element is named, so {"a", 2} complains about the integer 2,
  // not about the list.
  const std::vector<Case> cases = {
      {error_of<std::uint16_t>({{"v", 65535}}), ""},
      {error_of<std::uint16_t>({{"v", 65536}}), prefix + "invalid value: integer `65536`, expected u16"},
      {error_of<std::uint16_t>({{"v", 70000}}), prefix + "invalid value: integer `70000`, expected u16"},
      {error_of<std::uint32_t>({{"v", 4294967296LL}}), prefix + "invalid value: integer `4294967296`, expected u32"},
      {error_of<std::uint64_t>({{"v", -1}}), prefix + "invalid value: integer `-1`, expected u64"},
      {error_of<std::uint64_t>({{"v", 1.5}}), prefix + "invalid type: floating point `1.5`, expected u64"},
      {error_of<std::uint32_t>({{"v", "5"}}), prefix + "invalid type: string \"5\", expected u32"},
      {error_of<bool>({{"v", 1}}), prefix + "invalid type: integer `1`, expected a boolean"},
      {error_of<std::string>({{"v", json::array()}}), prefix + "invalid type: sequence, expected a string"},
      {error_of<std::string>({{"v", json::object()}}), prefix + "invalid type: map, expected a string"},
      {error_of<std::vector<std::string>>({{"v", "a"}}), prefix + "invalid type: string \"a\", expected a sequence"},
      {error_of<std::vector<std::string>>({{"v", {"a", 2}}}), prefix + "invalid type: integer `2`, expected a string"},
      {error_of<Bytes>({{"v", {0, 255}}}), ""},
      {error_of<Bytes>({{"v", {0, 256}}}), prefix + "invalid value: integer `256`, expected u8"},
      {error_of<ChannelRef>({{"v", "__CHANNEL__:12"}}), ""},
      {error_of<ChannelRef>({{"v", "12"}}), prefix + "invalid value: string \"12\", expected a channel reference"},
  };
  // The decodes already ran while the table was built; here only texts are compared, and the index
  // tells which row failed.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(ArgsTest, OptionalParametersTreatMissingAndNullAlike) {
  Payload payload = json{{"present", 3}, {"nothing", nullptr}};
  Args reader("cmd_x", payload);
  EXPECT_EQ(reader.optional<std::uint32_t>("present"), 3U);
  // A key that holds null and a key that is not there must both give an empty optional, not an
  // error.
  EXPECT_EQ(reader.optional<std::uint32_t>("nothing"), std::nullopt);
  EXPECT_EQ(reader.optional<std::uint32_t>("absent"), std::nullopt);
  // A present value of the wrong type still fails an optional parameter.
  EXPECT_THROW(reader.optional<std::string>("present"), ArgError);
}

TEST(ArgsTest, DecodedValuesKeepTheirContent) {
  // {"x", "y"} becomes a JSON array: nlohmann makes an object of a braced list only when each
  // element is itself a pair starting with a string, as in the outer list.
  Payload payload = json{{"s", "a'b\n"}, {"list", {"x", "y"}}, {"bytes", {1, 2, 3}}, {"ch", "__CHANNEL__:9"}};
  Args reader("cmd_x", payload);
  EXPECT_EQ(reader.required<std::string>("s"), "a'b\n");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(reader.required<std::vector<std::string>>("list"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(reader.required<Bytes>("bytes"), (Bytes{1, 2, 3}));
  // The reference keeps what follows the `__CHANNEL__:` prefix, as text and not as a number.
  EXPECT_EQ(reader.required<ChannelRef>("ch").id, "9");
}

}  // namespace
}  // namespace brinvale::app

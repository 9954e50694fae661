/*
 * Checks the functions that turn values into quoted debug text. Strings are wrapped in double
 * quotes with special characters escaped, and optionals and results put that same form inside
 * Some(...) or Err(...).
 */
#include "base/debug_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinvale {
namespace {

TEST(DebugTextTest, QuotesATextWithItsSpecialCharactersEscaped) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"/srv/www/a b.txt", R"("/srv/www/a b.txt")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u{1}\u{1f}\u{7f}")"},
      {std::string("nul\0end", 7), R"("nul\u{0}end")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
}

TEST(DebugTextTest, OptionalsAndResultsTakeTheQuotedForm) {
  EXPECT_EQ(debug_optional(std::optional<std::string>()), "None");
  EXPECT_EQ(debug_optional(std::optional<std::string>("a\"b")), R"(Some("a\"b"))");
  EXPECT_EQ(debug_optional(std::optional<std::uint64_t>()), "None");
  EXPECT_EQ(debug_optional(std::optional<std::uint64_t>(4096)), "Some(4096)");
  EXPECT_EQ(debug_optional(std::optional<bool>()), "None");
  EXPECT_EQ(debug_optional(std::optional<bool>(true)), "Some(true)");
  EXPECT_EQ(debug_optional(std::optional<bool>(false)), "Some(false)");
  // The argument is the error, so an empty optional means success.
  EXPECT_EQ(debug_result(std::nullopt), "Ok(())");
  EXPECT_EQ(debug_result("Failed to stat '/a\"b'\n"), R"(Err("Failed to stat '/a\"b'\n"))");
}

}  // namespace
}  // namespace brinvale

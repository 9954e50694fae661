/*
 * Checks that text can be placed in a shell command as one literal word. The escaping is compared
 * with expected strings first, then values are quoted and passed through a real /bin/sh, which
 * must print them back unchanged.
 */
#include "base/shell_quote.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

// What /bin/sh -c "printf '%s' <word>" prints, run in `dir`.
std::string shell_prints(const std::string& word, const std::filesystem::path& dir) {
  // The word is pasted in as it is, so the shell parses its quoting. The fixed '%s' format adds no
  // newline and keeps a value such as "%s %d" from acting as a format.
  auto result = testing::run_process({"/bin/sh", "-c", "printf '%s' " + word}, dir);
  EXPECT_EQ(result.exit_code, 0) << word << "\n" << result.err;
  return result.out;
}

// The outer quotes are left to the caller. Each quote becomes '\'': close, an escaped quote,
// reopen.
TEST(ShellQuoteTest, EscapesOnlySingleQuotes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"'", "'\\''"},
      {"''", "'\\'''\\''"},
      {"'start", "'\\''start"},
      {"end'", "end'\\''"},
      {"a\\b\"c$d", "a\\b\"c$d"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_single_quotes(c.in), c.out) << c.in;
}

TEST(ShellQuoteTest, TheShellSeesExactlyTheValueAsOneWord) {
  testing::TempDir dir("quote");
  const std::vector<std::string> hostile = {
      "",
      "'",
      "''",
      "it's",
      "'; touch pwned; '",
      "$(touch pwned)",
      "`touch pwned`",
      "${HOME}",
      "a\\'b",
      "\"double\" 'single'",
      "line one\nline two",
      "tab\there",
      "*",
      "-n",
      "--",
      "%s %d",
      "; rm -rf ./x &",
      "päth/ünïcödé 'q' 日本",
      "trailing backslash\\",
      std::string("\x01\x7f", 2),
  };
  for (const auto& value : hostile) {
    auto word = single_quoted(value);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(shell_prints(*word, dir.path()), value) << value;
  }
  // The shell ran in this folder, so any executed "touch pwned" would have left its file here.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

// A command argument ends at its first NUL, so no quoting could carry the rest.
TEST(ShellQuoteTest, AValueWithANulByteIsRefused) {
  EXPECT_EQ(single_quoted(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(single_quoted("ab"), "'ab'");
}

}  // namespace
}  // namespace brinvale

// The word-level rules of the config reader: quoting, tilde expansion and Host patterns.
#include "ssh/ssh_config_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinvale::ssh::ssh_config {
namespace {

// A quote mark only switches white space between splitting and not splitting and is itself
// dropped, so pre"fix mid"dle comes out as the one word "prefix middle". An empty word is not kept
// even when it was quoted, and an unclosed quote runs to the end of the text.
TEST(SshConfigTextTest, SplitsAtWhiteSpaceOutsideQuotes) {
  // The literals are broken before "b" because a hex escape takes every hex digit that follows:
  // "\xa0b" would be read as one escape too large for a char.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a b", {"a", "b"}},
      {"  a\t\tb  ", {"a", "b"}},
      {"\"my server\" other", {"my server", "other"}},
      {"pre\"fix mid\"dle", {"prefix middle"}},
      {"\"\" a \"\"", {"a"}},
      {"\"unclosed a b", {"unclosed a b"}},
      {"a\xc2\xa0" "b", {"a", "b"}},           // no-break space is white space
      {"a\xe3\x80\x80" "b", {"a", "b"}},       // ideographic space
      {"caf\xc3\xa9 x", {"caf\xc3\xa9", "x"}},  // other characters stay whole
      {"", {}},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(split_whitespace_respecting_quotes(text), words);
  }
}

// Outer white space goes first, then one pair of quotes if the text both starts and ends with one.
// So ""twice"" keeps its inner pair, and a single quote mark stays, as it cannot be both ends of a
// pair.
TEST(SshConfigTextTest, UnquotesOnePairOfEnclosingQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  plain  ", "plain"},
      {"\"quoted value\"", "quoted value"},
      {" \"padded\" ", "padded"},
      {"\"\"", ""},
      {"\"", "\""},
      {"\"open", "\"open"},
      {"a\"b\"", "a\"b\""},
      {"\"\"twice\"\"", "\"twice\""},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(unquote_value(text), value);
  }
}

// The tilde counts only as the whole text or before a slash or backslash; ~other/key is left as it
// is.
TEST(SshConfigTextTest, ExpandsALeadingTildeOnlyWhenTheHomeIsKnown) {
  const std::filesystem::path home = "/home/me";
  struct Case {
    const char* text;
    const char* with_home;
    const char* without_home;
  };
  const Case cases[] = {
      {"~", "/home/me", "~"},
      {"~/.ssh/id_web", "/home/me/.ssh/id_web", "~/.ssh/id_web"},
      {"\"~/my keys/id\"", "/home/me/my keys/id", "~/my keys/id"},
      {"~\\key", "/home/me/key", "~\\key"},
      {"~/", "/home/me/", "~/"},
      {"~other/key", "~other/key", "~other/key"},
      {"keys/~/id", "keys/~/id", "keys/~/id"},
      {"/abs/id", "/abs/id", "/abs/id"},
      {"relative/id", "relative/id", "relative/id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand_tilde_path(c.text, home), c.with_home);
    // Without a home the tilde stays, but enclosing quotes are still removed.
    EXPECT_EQ(expand_tilde_path(c.text, std::nullopt), c.without_home);
  }
  // A home path that is not UTF-8 comes back as text.
  EXPECT_EQ(expand_tilde_path("~/id", std::filesystem::path("/home/b\xff")), "/home/b\xef\xbf\xbd/id");
}
// A pattern must cover the whole alias, ignoring case. A pattern with a leading '!' gives false
// here even where the rest would match, as "!web" does for "web".
TEST(SshConfigTextTest, MatchesHostPatterns) {
  struct Case {
    const char* pattern;
    const char* alias;
    bool matches;
  };
  // In "*ab" against "aab", letting the star take nothing pairs the first a, then finds a where b
  // is needed; only going back and giving the star one a succeeds.
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "anything", true},
      {"*", "", true},
      {"web", "web", true},
      {"WEB", "web", true},
      {"web", "web2", false},
      {"!web", "web", false},
      {"!*", "web", false},
      {"*.example", "db.EXAMPLE", true},
      {"*.example", "example", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*a*", "bab", true},
      {"a**", "a", true},
      {"a*", "b", false},
      {"*ab", "aab", true},  // needs backtracking
      {"?", "\xc3\xa9", false},  // '?' is one byte
      {"??", "\xc3\xa9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.alias);
    EXPECT_EQ(pattern_matches_alias(c.pattern, c.alias), c.matches);
  }
}

}  // namespace
}  // namespace brinvale::ssh::ssh_config

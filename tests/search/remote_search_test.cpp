// The pieces of a remote search that need no server: the request's effective values, the
// command line built for the server, and the reading of its output.
#include <gtest/gtest.h>

#include <string>

#include "base/shell_quote.h"
#include "search/remote_search.h"

namespace brinvale::search {
namespace {

// Leaves max_depth and max_results unset; a test that needs limits or another base path sets them
// on the returned query.
RemoteSearchQuery query_of(std::string text, std::string type, bool case_sensitive) {
  RemoteSearchQuery query;
  query.session_id = "s";
  query.base_path = "/srv";
  query.query = std::move(text);
  query.search_type = std::move(type);
  query.case_sensitive = case_sensitive;
  return query;
}

// Escapes the text and the base first, since the expected lines show the builder only putting
// quotes around them: it's becomes it'\''s inside '...'. The path in the command comes from
// `base`, not from query.base_path, which stays "/srv" in each case. The fixed 5 and 200 equal
// what effective_search gives for unset limits.
std::string command_for(const RemoteSearchQuery& query, const std::string& base) {
  return build_remote_search_command(query, escape_single_quotes(query.query), escape_single_quotes(base),
                                     5, 200);
}

// The closing -o matters: a folder that matches is pruned, and only other entries reach the name
// test and its -print. Without an explicit -print, find would also print the pruned folders
// themselves.
const std::string kPrune =
    "\\( -path '*/.git' -o -path '*/node_modules' -o -path '*/dist' -o -path '*/build' -o -path '*/vendor' \\) -prune -o ";
// Has two names more than kPrune, .vscode and .idea, so a name search still descends into those
// folders while a content search skips them.
const std::string kExcludes =
    "--exclude-dir=.git --exclude-dir=node_modules --exclude-dir=dist --exclude-dir=build --exclude-dir=vendor "
    "--exclude-dir=.vscode --exclude-dir=.idea";

TEST(RemoteSearchCommand, BuildsTheFindOrGrepLine) {
  struct Case {
    std::string name;
    RemoteSearchQuery query;
    std::string base;
    std::string command;
  };
  // A text without * or ? is wrapped in stars, so conf becomes '*conf*', while a?c goes through as
  // it is. Single quotes keep the shell from expanding $(x).
  const Case cases[] = {
      {"substring without case", query_of("conf", "filename", false), "/srv",
       "find '/srv' -maxdepth 5 " + kPrune + "-iname '*conf*' -print 2>/dev/null | head -n 200"},
      {"wildcard kept, with case", query_of("*.vue", "filename", true), "/srv",
       "find '/srv' -maxdepth 5 " + kPrune + "-name '*.vue' -print 2>/dev/null | head -n 200"},
      {"question mark is a wildcard", query_of("a?c", "name", false), "/srv",
       "find '/srv' -maxdepth 5 " + kPrune + "-iname 'a?c' -print 2>/dev/null | head -n 200"},
      {"quote escaped", query_of("it's", "filename", false), "/it's",
       "find '/it'\\''s' -maxdepth 5 " + kPrune + "-iname '*it'\\''s*' -print 2>/dev/null | head -n 200"},
      {"dash base given as ./", query_of("x", "filename", false), "./-x",
       "find './-x' -maxdepth 5 " + kPrune + "-iname '*x*' -print 2>/dev/null | head -n 200"},
      {"content without case", query_of("needle", "content", false), "/srv",
       "grep -rnI -i " + kExcludes + " -m 200 -e 'needle' -- '/srv' 2>/dev/null | head -n 200"},
      {"content with case: two blanks", query_of("$(x)", "content", true), "/srv",
       "grep -rnI  " + kExcludes + " -m 200 -e '$(x)' -- '/srv' 2>/dev/null | head -n 200"},
      {"Content in capitals is a name search", query_of("a", "Content", false), "/srv",
       "find '/srv' -maxdepth 5 " + kPrune + "-iname '*a*' -print 2>/dev/null | head -n 200"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_for(c.query, c.base), c.command) << c.name;
}

TEST(RemoteSearchCommand, EffectiveBaseAndClamps) {
  // An absent limit differs from zero: a depth of nullopt becomes 5, but a depth of 0 stays 0.
  struct Case {
    std::string base;
    std::optional<std::uint64_t> depth, results;
    std::string want_base;
    std::uint64_t want_depth, want_results;
  };
  // Values above the caps are lowered, 40 to 15 and 1000 to 500, and values at the caps stay. The
  // base loses its outer blanks but keeps a trailing slash.
  const Case cases[] = {
      {"  \t ", std::nullopt, std::nullopt, "/", 5, 200},
      {"C:\\x\\y", 40, 1000, "C:/x/y", 15, 500},
      {" /srv/www/ ", 15, 500, "/srv/www/", 15, 500},
      {"/a", 0, 1, "/a", 0, 1},
  };
  for (const auto& c : cases) {
    RemoteSearchQuery query = query_of("q", "filename", false);
    query.base_path = c.base;
    query.max_depth = c.depth;
    query.max_results = c.results;
    const EffectiveSearch effective = effective_search(query);
    EXPECT_EQ(effective.base_path, c.want_base) << c.base;
    EXPECT_EQ(effective.max_depth, c.want_depth) << c.base;
    EXPECT_EQ(effective.max_results, c.want_results) << c.base;
  }
}

TEST(RemoteSearchOutput, ReadsGrepAndFindLines) {
  // Only the first two colons split a line, so "hello: world" stays whole. Of the lines here,
  // "a:b" has too few colons and the blank ones hold nothing, which leaves four rows.
  const auto content = parse_search_output(
      "src/a.txt:12:  hello: world\r\na:b\n\n  \n/x/y:abc:text\n/p/q:+7:z\n/r/:1:end\n", true, 200);
  // Must be an ASSERT, because the indexing below would run past the end of a shorter result.
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(content[0], (RemoteSearchResultItem{"src/a.txt", "a.txt", 12, "hello: world", false, std::nullopt}));
  EXPECT_EQ(content[1], (RemoteSearchResultItem{"/x/y", "y", std::nullopt, "text", false, std::nullopt}));
  EXPECT_EQ(content[2].line_number, 7u);
  EXPECT_EQ(content[3].filename, "");

  // With false, the whole line is the path, inner blanks included.
  const auto names = parse_search_output("/srv/www\n/srv/www/a b.txt\n", false, 200);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], (RemoteSearchResultItem{"/srv/www", "www", std::nullopt, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(names[1].filename, "a b.txt");

  // The limit counts rows, and a skipped content line counts against it as a test point only.
  EXPECT_EQ(parse_search_output("a\nb\nc\n", false, 2).size(), 2u);
  // "bad" gives no row and uses up none of the limit: x and y fill the two places. Counting lines
  // read would give one row.
  EXPECT_EQ(parse_search_output("x:1:a\nbad\ny:2:b\nz:3:c\n", true, 2).size(), 2u);
  // 99999999999999999999 does not fit 64 bits: no number, the row stays.
  EXPECT_EQ(parse_search_output("f:99999999999999999999:t\n", true, 5).at(0).line_number, std::nullopt);
}

}  // namespace
}  // namespace brinvale::search

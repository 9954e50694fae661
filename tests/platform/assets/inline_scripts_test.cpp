/*
 * Checks which script bodies are taken from an HTML page, using a table of small pages run through
 * one parameterised test. The bodies must come back unchanged and in page order, because a hash of
 * a script is valid only for its exact text.
 */
#include "inline_scripts.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace brinvale::embed_assets {
namespace {

struct ScriptCase {
  const char* name;
  std::string html;
  std::vector<std::string> bodies;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptBodies : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptBodies, InDocumentOrder) {
  EXPECT_EQ(script_bodies(GetParam().html), GetParam().bodies);
}

// Inside a script only the closing tag ends the body, so "a<b" and "<p>" stay part of it. A script
// with a src still yields an empty body, while text in comments and styles yields none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptBodies,
    ::testing::Values(
        ScriptCase{"None", "<html><body>text</body></html>", {}},
        ScriptCase{"Several", "<script>a()</script><p>x</p><script type=\"application/json\">[1]</script>",
                   {"a()", "[1]"}},
        ScriptCase{"EmptyBodyKept", "<script type=\"module\" src=\"/a.js\"></script>", {""}},
        ScriptCase{"AnyCase", "<SCRIPT>b()</Script >", {"b()"}},
        ScriptCase{"QuotedGreaterThanInAttribute", "<script data-x='a>b'>c()</script>", {"c()"}},
        ScriptCase{"TagTextInsideBody", "<script>if (a<b) x = \"<p>\";</script>",
                   {"if (a<b) x = \"<p>\";"}},
        ScriptCase{"CommentSkipped", "<!-- <script>no()</script> --><script>yes()</script>",
                   {"yes()"}},
        ScriptCase{"StyleBodySkipped", "<style>p::after{content:'<script>no()</script>'}</style>",
                   {}},
        ScriptCase{"SimilarTagNameIgnored", "<scripts>no</scripts><script>yes</script>", {"yes"}},
        ScriptCase{"UnclosedRunsToEnd", "<script>tail()", {"tail()"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace brinvale::embed_assets

// The ignore-pattern matcher against the cases users meet: case, blanks, leading '/',
// one leading or trailing '*', folder runs inside relative paths, drive-letter paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tree/ignore_patterns.h"

namespace brinvale::tree {
namespace {

// Runs a table of pattern lists against the matcher, one named test per row. A row gives the
// patterns, an entry's name and its relative path, and the single test body compares the matcher's
// answer with the expected one. An empty optional means that nothing matched.
struct Case {
  const char* label;
  std::vector<std::string> patterns;
  std::string name;
  std::string relative;
  // Holds the pattern exactly as it was listed, not the form used for comparing: "  *.LOG " comes
  // back with its blanks and capitals.
  std::optional<std::string> expected;
};

class IgnorePatterns : public ::testing::TestWithParam<Case> {};

TEST_P(IgnorePatterns, AnswersTheFirstMatchingPatternUnchanged) {
  const Case& c = GetParam();
  // The matcher takes the name and path before the patterns, unlike the field order of a row.
  EXPECT_EQ(get_matching_ignore_pattern(c.name, c.relative, c.patterns), c.expected);
}

// Some rows traced: "*.log*" loses just its first star, so "x.log" would have to end in ".log*"
// and does not. "src/lib" must cover whole components, so "src/libs/x.rs" is no match. A drive
// path is cut to its last part, "a.txt", which is why "users" misses it. With several matching
// patterns, list order decides, not the closest match.
const Case kCases[] = {
    {"no_patterns", {}, "a.log", "a.log", std::nullopt},
    {"blank_patterns", {"", "   ", "/", "  "}, "a.log", "x/a.log", std::nullopt},
    {"star_ignores_all", {"*"}, "anything", "deep/anything", "*"},
    {"suffix_with_blanks_and_caps", {"  *.LOG "}, "debug.log", "debug.log", "  *.LOG "},
    {"suffix_mixed_case_name", {"  *.LOG "}, "Server.Log", "logs/Server.Log", "  *.LOG "},
    {"leading_slash_is_not_anchored", {"/node_modules"}, "x.js", "web/node_modules/x.js", "/node_modules"},
    {"folder_run_exact", {"src/lib"}, "lib", "src/lib", "src/lib"},
    {"folder_run_prefix", {"src/lib"}, "x.rs", "src/lib/x.rs", "src/lib"},
    {"folder_run_suffix", {"src/lib"}, "lib", "a/src/lib", "src/lib"},
    {"folder_run_inside", {"src/lib"}, "b.rs", "a/src/lib/b.rs", "src/lib"},
    {"folder_run_not_a_name_prefix", {"src/lib"}, "library.rs", "a/src/library.rs", std::nullopt},
    {"folder_run_not_a_longer_folder", {"src/lib"}, "x.rs", "src/libs/x.rs", std::nullopt},
    {"prefix_on_name", {"build*"}, "build.gradle", "app/build.gradle", "build*"},
    {"prefix_on_relative_path", {"build*"}, "a.txt", "builder/a.txt", "build*"},
    {"prefix_on_folder_path", {"build*"}, "x.o", "build/out/x.o", "build*"},
    {"inner_star_is_plain", {"a*b"}, "acb", "acb", std::nullopt},
    {"inner_star_matches_itself", {"a*b"}, "a*b", "dir/a*b", "a*b"},
    {"only_first_star_stripped", {"*.log*"}, "x.log", "x.log", std::nullopt},
    {"trailing_slash_never_matches", {"build/"}, "x.o", "build/x.o", std::nullopt},
    {"case_never_matters", {"README.MD"}, "readme.md", "readme.md", "README.MD"},
    {"non_ascii_case", {"ÄRGER"}, "ärger", "ärger", "ÄRGER"},
    {"drive_path_reduced_to_name_no", {"users"}, "a.txt", "C:\\Users\\me\\a.txt", std::nullopt},
    {"drive_path_reduced_to_name_yes", {"a.txt"}, "b.txt", "C:\\Users\\me\\a.txt", "a.txt"},
    {"component_match", {"node_modules"}, "index.js", "proj/node_modules/pkg/index.js", "node_modules"},
    {"backslash_path_separators", {"src/lib"}, "x.rs", "src\\lib\\x.rs", "src/lib"},
    {"first_in_list_order", {"*.txt", "a*", "a.txt"}, "a.txt", "a.txt", "*.txt"},
    {"blank_pattern_passed_over", {"  ", "a.txt"}, "a.txt", "a.txt", "a.txt"},
};

// The label becomes part of the test's name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IgnorePatterns, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace brinvale::tree

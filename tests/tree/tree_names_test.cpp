// Names and paths that copies, moves and duplicates derive from the texts they are given.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tree/batch_dirs.h"
#include "tree/duplicate_name.h"
#include "base/operation_error.h"
#include "tree/remote_tree_ops.h"

namespace brinvale::tree {
namespace {

// Checks the text rules behind duplicates, remote moves and copies, and batch folder lists. The
// functions are called directly with strings, with no session or disk involved. They answer with a
// value, with an empty result when there is nothing to do, or with an OperationError when the
// request is refused. Remote targets usually pass through normalized_remote_target before a plan
// or guard sees them.
TEST(DuplicateName, CandidatesSplitAtTheLastDotAndCountFromTwo) {
  struct Case {
    const char* name;
    unsigned n;
    const char* expected;
  };
  // The first candidate carries no number. A leading dot counts as the last dot too, so ".bashrc"
  // has an empty stem and the suffix lands in front of it.
  for (const Case& c : std::vector<Case>{{"report.txt", 1, "report - Copy.txt"},
                                         {"report.txt", 2, "report - Copy 2.txt"},
                                         {"report.txt", 3, "report - Copy 3.txt"},
                                         {"archive.tar.gz", 1, "archive.tar - Copy.gz"},
                                         {"Makefile", 1, "Makefile - Copy"},
                                         {"Makefile", 2, "Makefile - Copy 2"},
                                         {"notes.", 1, "notes - Copy."},
                                         {".bashrc", 1, " - Copy.bashrc"}}) {
    EXPECT_EQ(duplicate_candidate(c.name, c.n), c.expected) << c.name << " " << c.n;
  }
}

TEST(DuplicateName, TakesTheFirstFreeCandidate) {
  const std::set<std::string> existing = {"a - Copy.txt", "a - Copy 2.txt"};
  // The callback answers whether a name is taken: candidates 1 and 2 are, so the third is
  // returned.
  EXPECT_EQ(first_free_duplicate_name("a.txt", [&](const std::string& n) { return existing.contains(n); }),
            "a - Copy 3.txt");
  EXPECT_EQ(first_free_duplicate_name("b.txt", [&](const std::string& n) { return existing.contains(n); }),
            "b - Copy.txt");
}

TEST(DuplicateName, ExplicitNamesAreTrimmedAndMustStayBesideTheOriginal) {
  EXPECT_EQ(explicit_duplicate_name(std::string("  final.txt ")), "final.txt");
  // A name of blanks counts as no name given, whereas the unusable names below throw.
  EXPECT_EQ(explicit_duplicate_name(std::string("   ")), std::nullopt);
  EXPECT_EQ(explicit_duplicate_name(std::nullopt), std::nullopt);
  for (const char* bad : {"../x", "a/b", "x\\y", "..", "."}) {
    EXPECT_THROW(explicit_duplicate_name(std::string(bad)), OperationError) << bad;
  }
}

TEST(RemoteTreeRules, MovePlansSkipsAndRefusals) {
  EXPECT_FALSE(plan_remote_move("/a/b", normalized_remote_target("/a/")));  // already there
  EXPECT_FALSE(plan_remote_move("/", ""));
  // A source that is the root, or that ends in "..", gives an empty plan rather than an exception.
  EXPECT_FALSE(plan_remote_move("/a/..", "/x"));
  // The source is trimmed and its backslashes become slashes. "/a/bc" starts with the text "/a/b"
  // but is a sibling, so the inside check must respect component borders.
  auto bc = plan_remote_move(" \\a\\b ", normalized_remote_target("/a/bc"));
  ASSERT_TRUE(bc);
  EXPECT_EQ(bc->from, "/a/b");
  EXPECT_EQ(bc->to, "/a/bc/b");
  auto root = plan_remote_move("/a/b", normalized_remote_target("/"));
  ASSERT_TRUE(root);
  // Joining to the root must not double the slash.
  EXPECT_EQ(root->to, "/b");
  try {
    // The destination is the target plus the source's last name, "/a/b/c/b", which lies below
    // "/a/b".
    plan_remote_move("/a/b", normalized_remote_target("/a/b/c"));
    ADD_FAILURE() << "a folder was moved into itself";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Cannot move '/a/b' into its own subdirectory '/a/b/c/b'");
  }
}

TEST(RemoteTreeRules, CopyGuardsAndTheOneCommand) {
  try {
    // The first path is harmless, so the guard has to look past it to find the second.
    check_remote_copy_guards({"/ok", "/a/b"}, normalized_remote_target("/a/b"));
    ADD_FAILURE() << "a folder was copied into itself";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Cannot copy '/a/b' into its own subdirectory '/a/b/b'");
  }
  // Here the destination equals the source. The guard lets that through, although a move plan
  // skips it.
  EXPECT_NO_THROW(check_remote_copy_guards({"/a/b"}, "/a"));
  EXPECT_EQ(remote_copy_command({" ", ""}, "/t"), std::nullopt);
  // An empty target means the root. A quote inside a name closes the quoted text, adds an escaped
  // quote and reopens it; "--" keeps names from being read as options. The second cp runs if the
  // first one fails.
  EXPECT_EQ(remote_copy_command({"/x/it's", "/y/"}, ""),
            "cp -RPp -- '/x/it'\\''s' '/y/' '/' 2>&1 || cp -r -- '/x/it'\\''s' '/y/' '/' 2>&1");
  // The explicit length keeps the NUL byte in the string; built from the literal alone it would
  // end at "/a".
  EXPECT_THROW(remote_copy_command({std::string("/a\0b", 4)}, "/t"), OperationError);
}

TEST(RemoteTreeRules, ManyEntriesMakeCopiesOfBoundedLength) {
  std::vector<std::string> paths;
  for (int i = 0; i < 60; ++i) paths.push_back("/src/it's " + std::to_string(i));
  // A blank entry adds nothing to a command, yet it still takes a place in the list that the run
  // search below must step over.
  paths.insert(paths.begin() + 7, " ");
  const std::string whole = remote_copy_command(paths, "/t").value();
  // The bound is inclusive: a limit equal to the full length still gives one command.
  EXPECT_EQ(remote_copy_commands(paths, "/t", whole.size()), std::vector<std::string>{whole});
  // Under a smaller bound, each command is the one copy of a run of the entries, at most
  // the bound long, and the runs follow each other to the last entry.
  constexpr std::size_t kBound = 300;
  const auto commands = remote_copy_commands(paths, "/t", kBound);
  EXPECT_GT(commands.size(), 3u);
  std::size_t next = 0;
  for (const std::string& command : commands) {
    EXPECT_LE(command.size(), kBound) << command;
    // Finds the shortest run starting at next whose single copy command equals this one, which
    // proves that no entry was lost, repeated or reordered.
    std::size_t end = next + 1;
    while (end <= paths.size() &&
           remote_copy_command(std::vector<std::string>(paths.begin() + next, paths.begin() + end), "/t") != command) {
      ++end;
    }
    ASSERT_LE(end, paths.size()) << "not the copy of the entries from " << next << ": " << command;
    next = end;
  }
  EXPECT_EQ(next, paths.size());
  // An entry too long for any command gets one of its own, the others stay within the bound.
  const std::string long_path = "/" + std::string(kBound, 'x');
  // The long path has 301 characters before any command text is added, so it cannot fit. Its
  // neighbours are not merged across it, which keeps the order.
  EXPECT_EQ(remote_copy_commands({"/a", long_path, "/b"}, "/t", kBound),
            (std::vector<std::string>{*remote_copy_command({"/a"}, "/t"), *remote_copy_command({long_path}, "/t"),
                                      *remote_copy_command({"/b"}, "/t")}));
  EXPECT_THROW(remote_copy_commands({"/ok", std::string("/a\0b", 4)}, "/t", kBound), OperationError);
}

TEST(BatchDirs, PrunesToLeavesInByteOrder) {
  // "a" and "a/b" are dropped because a deeper entry already runs through them.
  EXPECT_EQ(prune_to_leaf_dirs({"a", "a/b", "a/b/c", "a/d"}), (std::vector<std::string>{"a/b/c", "a/d"}));
  // "x" is a text prefix of "xy" but not its parent, so both stay.
  EXPECT_EQ(prune_to_leaf_dirs({"x", "xy"}), (std::vector<std::string>{"x", "xy"}));
  // Backslashes become slashes and trailing slashes go, turning the last entry into "p/q/r", the
  // child of both "p/q" spellings. Blank entries and "/" leave nothing.
  EXPECT_EQ(prune_to_leaf_dirs({"p/q/", "p/q", "  ", "/", "", "p\\q\\r//"}), (std::vector<std::string>{"p/q/r"}));
}

}  // namespace
}  // namespace brinvale::tree

// Names and paths that copies, moves and duplicates derive from the texts they are given.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tree/batch_dirs.h"
#include "tree/duplicate_name.h"
#include "base/operation_error.h"
#include "tree/remote_tree_ops.h"

namespace brinvale::sftp {
namespace {

TEST(DuplicateName, CandidatesSplitAtTheLastDotAndCountFromTwo) {
  struct Case {
    const char* name;
    unsigned n;
    const char* expected;
  };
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
  EXPECT_EQ(first_free_duplicate_name("a.txt", [&](const std::string& n) { return existing.contains(n); }),
            "a - Copy 3.txt");
  EXPECT_EQ(first_free_duplicate_name("b.txt", [&](const std::string& n) { return existing.contains(n); }),
            "b - Copy.txt");
}

TEST(DuplicateName, ExplicitNamesAreTrimmedAndMustStayBesideTheOriginal) {
  EXPECT_EQ(explicit_duplicate_name(std::string("  final.txt ")), "final.txt");
  EXPECT_EQ(explicit_duplicate_name(std::string("   ")), std::nullopt);
  EXPECT_EQ(explicit_duplicate_name(std::nullopt), std::nullopt);
  for (const char* bad : {"../x", "a/b", "x\\y", "..", "."}) {
    EXPECT_THROW(explicit_duplicate_name(std::string(bad)), OperationError) << bad;
  }
}

TEST(RemoteTreeRules, MovePlansSkipsAndRefusals) {
  EXPECT_FALSE(plan_remote_move("/a/b", normalized_remote_target("/a/")));  // already there
  EXPECT_FALSE(plan_remote_move("/", ""));
  EXPECT_FALSE(plan_remote_move("/a/..", "/x"));
  auto bc = plan_remote_move(" \\a\\b ", normalized_remote_target("/a/bc"));
  ASSERT_TRUE(bc);
  EXPECT_EQ(bc->from, "/a/b");
  EXPECT_EQ(bc->to, "/a/bc/b");
  auto root = plan_remote_move("/a/b", normalized_remote_target("/"));
  ASSERT_TRUE(root);
  EXPECT_EQ(root->to, "/b");
  try {
    plan_remote_move("/a/b", normalized_remote_target("/a/b/c"));
    ADD_FAILURE() << "a folder was moved into itself";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Cannot move '/a/b' into its own subdirectory '/a/b/c/b'");
  }
}

TEST(RemoteTreeRules, CopyGuardsAndTheOneCommand) {
  try {
    check_remote_copy_guards({"/ok", "/a/b"}, normalized_remote_target("/a/b"));
    ADD_FAILURE() << "a folder was copied into itself";
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Cannot copy '/a/b' into its own subdirectory '/a/b/b'");
  }
  EXPECT_NO_THROW(check_remote_copy_guards({"/a/b"}, "/a"));
  EXPECT_EQ(remote_copy_command({" ", ""}, "/t"), std::nullopt);
  EXPECT_EQ(remote_copy_command({"/x/it's", "/y/"}, ""),
            "cp -RPp -- '/x/it'\\''s' '/y/' '/' 2>&1 || cp -r -- '/x/it'\\''s' '/y/' '/' 2>&1");
  EXPECT_THROW(remote_copy_command({std::string("/a\0b", 4)}, "/t"), OperationError);
}

TEST(BatchDirs, PrunesToLeavesInByteOrder) {
  EXPECT_EQ(prune_to_leaf_dirs({"a", "a/b", "a/b/c", "a/d"}), (std::vector<std::string>{"a/b/c", "a/d"}));
  EXPECT_EQ(prune_to_leaf_dirs({"x", "xy"}), (std::vector<std::string>{"x", "xy"}));
  EXPECT_EQ(prune_to_leaf_dirs({"p/q/", "p/q", "  ", "/", "", "p\\q\\r//"}), (std::vector<std::string>{"p/q/r"}));
}

}  // namespace
}  // namespace brinvale::sftp

// The staged copy's file name made from a remote name.
#include <gtest/gtest.h>

#include <string>

#include "edit/external_edit.h"

namespace brinvale::edit {
namespace {

TEST(SanitizePathComponent, DropsForbiddenCharactersAndTrims) {
  const struct {
    // A std::string rather than a C string, so that the case with a NUL inside keeps its eight
    // bytes.
    std::string in;
    std::string out;
  } cases[] = {
      {"notes.txt", "notes.txt"},
      {"a:b?.txt", "ab.txt"},
      {"<x>|\"y\"*", "xy"},
      {std::string("nul\0here", 8), "nulhere"},
      {"  .hidden.  ", "hidden"},
      {"...", "unnamed_file"},
      {" ?* ", "unnamed_file"},
      {"tab\there", "tab\there"},
      {"C:\\x\\y.txt", "Cxy.txt"},
  };
  // Characters are dropped before the ends are trimmed: " ?* " becomes blanks, then nothing, and
  // so takes the fallback name.
  for (const auto& c : cases) EXPECT_EQ(sanitize_path_component(c.in, "unnamed_file"), c.out) << c.in;
  EXPECT_EQ(sanitize_path_component("..", "session"), "session");
}

}  // namespace
}  // namespace brinvale::edit

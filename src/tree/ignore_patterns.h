#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one ignore-pattern matcher of folder transfers and directory watchers.
namespace brinvale::tree {

// The first pattern (unchanged, as the user entered it) that excludes the item, or nothing.
// `name` is the item's last path component; `relative_path` its path below the folder being
// walked ('\' or '/' separated). A pattern is trimmed, stripped of leading '/', and compared
// without regard to case with the name, each path component, the whole relative path and
// its folder runs; one leading '*' makes it a suffix test, else one trailing '*' a prefix
// test. Pure; any thread.
std::optional<std::string> get_matching_ignore_pattern(std::string_view name, std::string_view relative_path,
                                                       const std::vector<std::string>& patterns);

}  // namespace brinvale::tree

#pragma once

#include <string>
#include <string_view>

// The one join of a remote folder and a name, for every protocol and every caller.
namespace brinvale {

// `name` inside `folder`: the folder without its trailing '/' characters, one '/', the name
// ("/n" inside "", "/" or "//"; "a/n" inside "a" and "a/"). Nothing else of either is changed.
std::string join_remote_path(std::string_view folder, std::string_view name);

}  // namespace brinvale

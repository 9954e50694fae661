#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local/entry.h"

namespace brinvale::local {

// One entry per path that can be examined (links followed), in the order given; paths the
// normaliser refuses or that cannot be examined are left out. Never fails. Blocking.
std::vector<LocalFileEntry> get_paths_metadata(const std::vector<std::string>& paths);

// The last component of a path text as a name, or nothing when it has none ("/", a path
// ending in "..").
std::optional<std::string> last_component(std::string_view path);

}  // namespace brinvale::local

#pragma once

#include <string>
#include <string_view>

namespace brinvale::fs {

// A link's stored target text made an absolute POSIX path: trimmed, backslashes made
// slashes; a relative target joined to the folder of `link_path`; "." and ".." folded
// (".." at the root is dropped). Always begins with "/". Never fails.
std::string resolve_posix_symlink_target(std::string_view link_path, std::string_view target);

}  // namespace brinvale::fs

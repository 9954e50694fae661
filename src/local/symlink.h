#pragma once

#include <string>

#include "base/resolved_symlink.h"

// Symbolic links on the local disk. Paths are the texts the page sent; both go through
// normalize_to_native_path (its refusal is thrown as LocalError). Both block.
namespace brinvale::local {

// Creates a link at `link_path` holding `target` (normalised too, so "~" expands; a
// relative target stays relative; it need not exist). "Failed to create symlink: {}".
void create_local_symlink(const std::string& target, const std::string& link_path);

// The canonical path at the end of the link (or of a plain item) in display form, and its
// type. "Target is missing or inaccessible: {}" when the end cannot be examined (a
// dangling link, a loop, no permission).
ResolvedSymlink resolve_local_symlink(const std::string& path);

}  // namespace brinvale::local

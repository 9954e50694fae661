#pragma once

#include <string>
#include <string_view>

#include "base/ambiguous_name.h"
#include "fs/remote_fs.h"

namespace brinvale::fs {

// Throws OperationError with ambiguous_name_text(given) when more than one entry of the
// remote folder of `path` (trailing '/' aside) reads, as lossy text, as its last name. A
// folder the server does not list is not looked into: the command goes on as it would.
void refuse_ambiguous_remote_name(RemoteFs& fs, const std::string& path, std::string_view given);

}  // namespace brinvale::fs

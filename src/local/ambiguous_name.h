#pragma once

#include <string>
#include <string_view>

#include "base/ambiguous_name.h"

namespace brinvale::local {

// Throws OperationError with ambiguous_name_text(given) when more than one entry of the local
// folder of `path` (a path as the system takes it, trailing '/' aside) reads, as lossy text,
// as its last name. A folder that cannot be read is not looked into.
void refuse_ambiguous_local_name(const std::string& path, std::string_view given);

}  // namespace brinvale::local

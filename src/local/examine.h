#pragma once

#include <string>
#include <string_view>

#include "local/path.h"

namespace brinvale::local {

// The normalised form of a local path that the file system can examine (links followed);
// otherwise throws LocalError with `missing_text`.
NativePath existing_local_path(std::string_view path, const std::string& missing_text);

}  // namespace brinvale::local

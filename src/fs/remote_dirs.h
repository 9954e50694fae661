#pragma once

#include <optional>
#include <string>

namespace brinvale::sftp {

// The part of a slash-separated path before its last "/" with backslashes made slashes, or
// nothing when that is empty, "." or "/": the folder an upload may have to create first.
std::optional<std::string> remote_parent_to_create(const std::string& path);

}  // namespace brinvale::sftp

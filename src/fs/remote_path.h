#pragma once

#include <string>
#include <string_view>

// The small text rules every remote path (and some local ones) goes through before use.
namespace brinvale::sftp {

// Trimmed of white space, every '\' made '/'.
std::string slashed_and_trimmed(std::string_view text);

// Without its trailing '/' characters: the root "/" becomes "".
std::string without_trailing_slashes(std::string text);

}  // namespace brinvale::sftp

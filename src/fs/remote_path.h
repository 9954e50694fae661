#pragma once

#include <optional>
#include <string>
#include <string_view>

// The small text rules every remote path (and some local ones) goes through before use.
namespace brinvale::fs {

// Trimmed of white space, every '\' made '/'.
std::string slashed_and_trimmed(std::string_view text);

// Without its trailing '/' characters: the root "/" becomes "".
std::string without_trailing_slashes(std::string text);

// The path with "." and ".." resolved on the text alone: runs of slashes collapsed, "."
// dropped, ".." taking the name before it away (at the root it stays at the root; a
// relative path keeps the ".." it cannot resolve), no trailing slash. Names are otherwise
// kept byte for byte. An empty result is ".".
std::string lexical_path(std::string_view path);

// The text before the last '/'; "" when there is none or it is the first character.
std::string remote_parent(std::string_view path);

// The last name: the text after the last '/' once the trailing '/' characters are dropped
// ("" when nothing is left).
std::string remote_last_name(std::string_view path);

// The part of a slash-separated path before its last "/" with backslashes made slashes, or
// nothing when that is empty, "." or "/": the folder an upload may have to create first.
std::optional<std::string> remote_parent_to_create(const std::string& path);

// Whether a lexical_path result names the root, or the current folder or one above it
// ("." or "..", "../..", ...): the folders no deletion may start at.
bool names_root_or_above(std::string_view lexical);

}  // namespace brinvale::fs

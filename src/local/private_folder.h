#pragma once

// Folders that only this user may enter, for local copies of remote files on their way
// somewhere: made 0700 when missing and checked with lstat, so that a link, a file or
// another user's folder planted at the name is never written through.
#include <filesystem>
#include <optional>
#include <string>

namespace brinvale::local {

// Makes the folder (mode 0700) when it is missing, then checks with lstat that it is a real
// folder of this user, not a link; a folder of ours that others may enter is made private.
// Nothing when the folder can serve, else why not (the system's text, or the refusal
// "'{folder}' is not a private folder of this user (a link, not a folder, or another user's)").
std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace brinvale::local

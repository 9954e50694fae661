#pragma once

#include <filesystem>

namespace brinvale::state {

// Clears away what an external edit staged locally, ignoring every file-system error:
// the staging file; its folder, with everything in it when the folder's name is an edit
// id (valid UTF-8 starting with "ext-"), else only when empty; and the folder above that
// (the session's), only when empty. A path without a parent folder loses only the file.
void remove_edit_staging(const std::filesystem::path& staging_file);

// Removes the folder when it is a real folder (not a link to one) with nothing left in it.
// Errors are ignored.
void remove_folder_if_empty(const std::filesystem::path& folder);

}  // namespace brinvale::state

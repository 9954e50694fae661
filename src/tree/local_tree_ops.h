#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Copies, moves and duplicates on the local disk. Every path the page sends goes through
// normalize_to_native_path. All of these block and throw LocalError with the answer's text.
namespace brinvale::tree {

// Copies each entry into the target folder (created with its parents when missing): folders
// as trees, anything else as a regular file with the content of what it names. Missing
// sources and items already in place (the same item, under the target as written or reached
// another way) are skipped; an entry that names no item (the root, a path ending in "." or
// "..", a text that is no path) fails the call ("Cannot copy '{}': the path names no item to
// copy", "Invalid local path '{}'"). The first failure ends the call; earlier entries stay
// copied.
void copy_local_paths(const std::vector<std::string>& paths, const std::string& target_dir);

// Moves each entry into the target folder: by rename, else by a copy that must finish without
// any error, and only then by removing the source. Entries are skipped and refused as by the
// copy ("Cannot move '{}': ..."). A source that cannot be removed after its
// copy fails the call ("Failed to remove '{}' after copying it to '{}': {}"); an ambiguous
// source name (see ambiguous_name.h) fails it before that entry is touched.
void move_local_paths(const std::vector<std::string>& paths, const std::string& target_dir);

// Copies one item beside itself, under the explicit name or else the first free candidate
// (" - Copy", " - Copy 2", ...), and answers the new path as text.
std::string duplicate_local_path(const std::string& path, const std::optional<std::string>& new_name);

// Copies the folder tree `from` into `to` (created when missing). Links are never followed
// as folders nor recreated: a link to a file arrives as a regular file, a link to a folder
// or a broken link fails. A link standing at `to` or below it where a folder goes is
// replaced by the folder, never written through. A folder that cannot be listed to its end
// fails the copy.
void copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `destination` (in `target`) lies inside the folder `source`, by the paths as
// written, by their canonical forms and by the folders the target lies in being the source
// itself. Never fails.
bool is_local_dest_inside_src_dir(const std::filesystem::path& source, const std::filesystem::path& target,
                                  const std::filesystem::path& destination);

// Copies one regular file (links followed at the source) onto `to`, which is created or
// replaced (a link standing at `to` is replaced, never written through), with the source's
// permission bits. The same file reached under two names is left alone; a pipe or a device
// standing at `to` fails the copy unopened. Throws std::system_error.
void copy_local_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace brinvale::tree

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/remote_fs.h"

// Copies, moves and duplicates of items that stay on one server. The rules work on the path
// texts alone; nothing is resolved on the server but the free name of a duplicate.
namespace brinvale::tree {

// slashed_and_trimmed without trailing '/': the root becomes "".
std::string normalized_remote_target(std::string_view target_dir);
// The last non-empty '/'-piece, or "".
std::string remote_item_name(std::string_view normalized);
// "/{name}" below the root (an empty target), else "{target}/{name}".
std::string remote_destination(const std::string& target, const std::string& name);

struct RemoteMove {
  std::string from;
  std::string to;
};

// The rename that moves one entry into the target folder, or nothing when the entry is
// skipped (no name, "." or "..", already there). Throws OperationError
// "Cannot move '{}' into its own subdirectory '{}'".
std::optional<RemoteMove> plan_remote_move(std::string_view entry, const std::string& target);

// Refuses, before anything runs, a folder copied into itself: OperationError
// "Cannot copy '{}' into its own subdirectory '{}'".
void check_remote_copy_guards(const std::vector<std::string>& paths, const std::string& target);

// The one server-side command that copies every non-blank entry into the target (links as
// links, modes and times kept, a plain recursive copy as fallback), or nothing when no entry
// is left. Throws OperationError when a path holds a NUL byte, which no shell word carries.
std::optional<std::string> remote_copy_command(const std::vector<std::string>& paths, const std::string& target);
// The same copy as commands of at most `max_line` bytes each, every entry in one of them, in
// order (an entry too long for any command alone gets one of its own); none when no entry is
// left. Throws as remote_copy_command does, before anything is made.
std::vector<std::string> remote_copy_commands(const std::vector<std::string>& paths, const std::string& target,
                                              std::size_t max_line);

// The server-side command that copies `from` to the new item `to`.
std::string remote_duplicate_command(const std::string& from, const std::string& to);

// Where a duplicate of `path` goes: beside it under the explicit name, or under the first
// candidate name that lstat finds free. Throws OperationError when the server cannot say
// whether a candidate exists ("Failed to duplicate remote path: {}") or the name is invalid.
std::string remote_duplicate_destination(fs::RemoteFs& fs, std::string_view path,
                                         const std::optional<std::string>& new_name);

// The copy on the server's shell: every non-blank entry into the target by the commands of
// remote_copy_commands (each at most the shell's line length, all checked before the first
// runs, 120 s each); like one cp, the copy goes on past a command that fails. Throws
// OperationError "Failed to copy remote files: {}" with what every failing command printed,
// one per line; ShellError when a command cannot run.
void copy_remote_paths_on_server(fs::RemoteFs& fs, const std::vector<std::string>& paths, const std::string& target);

// The duplicate on the server's shell: the copy of `path` to remote_duplicate_destination
// (120 s). Answers the new path; throws OperationError "Failed to duplicate remote path: {}"
// with what the command printed, or as remote_duplicate_destination does; ShellError.
std::string duplicate_remote_path_on_server(fs::RemoteFs& fs, std::string_view path,
                                            const std::optional<std::string>& new_name);

}  // namespace brinvale::tree

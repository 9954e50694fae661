#pragma once

#include <string>

#include "fs/remote_fs.h"

// Deleting whole trees, on the server and on the local disk. A deletion never follows a
// link: a link inside a tree is removed as a link, and what it points to stays. A deletion
// with a stop test looks at it before every single removal and while waiting for the
// server, and stops there with "Deletion cancelled by user"; what was removed stays removed.
namespace brinvale::tree {

inline constexpr const char* kDeletionCancelled = "Deletion cancelled by user";

// The refusal of a folder deletion that would start at the root, or at the current folder
// or above it.
inline constexpr const char* kRootRefused = "Cannot delete root or empty directory";

// Removes the remote folder and everything in it, depth first, one request at a time, at
// the path with "." and ".." resolved (see lexical_path): an empty folder by one RMDIR,
// else its listing's entries (folders by this same walk, every other entry by REMOVE) and
// then the folder. A listed name that could reach outside the folder (empty, or holding '/'
// or NUL) is never acted on. Blocks; throws OperationError with the first failure ("Cannot
// delete root or special directory" for the root, or the current folder or above it;
// "Timed out reading remote directory '{}'", "Failed to remove remote directory '{}': {}
// (read error: {})", "Timed out removing remote directory '{}'", "Failed to remove remote
// directory '{}': {}", "Timed out removing remote file '{}'", "Failed to remove remote file
// '{}': {}") or kDeletionCancelled; ChannelUnavailable when the session has no channel.
void remove_remote_dir_recursive_with_cancel(fs::RemoteFs& fs, const std::string& path,
                                             const fs::StopTest& cancelled);

// One REMOVE of the path under 15 s (or the protocol's own removal, in its words). Throws
// OperationError "Timed out after 15s removing remote file '{}'", "Failed to remove remote
// file '{}': {}", or kDeletionCancelled.
void remove_remote_file(fs::RemoteFs& fs, const std::string& path, const fs::StopTest& cancelled);

// Removes the local item at `path` as given, with "." and ".." resolved (see lexical_path):
// a folder with everything in it, any other item (a link included) as one entry. Refuses a
// path naming the root, or the current folder or one above it (kRootRefused), a path holding
// a NUL byte ("Invalid local path '{}'") and an ambiguous name (see ambiguous_name.h), before
// anything is removed. Blocks; throws LocalError "Failed to stat local item '{}': {}",
// "Failed to remove local directory '{}': {}", "Failed to remove local file '{}': {}", or
// kDeletionCancelled.
void remove_local_item(const std::string& path, const fs::StopTest& cancelled);

}  // namespace brinvale::tree

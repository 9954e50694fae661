#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/remote_fs.h"

// Folder sizes: the local walk, and the server-side command with the reading of its answer.
namespace brinvale::tools {

// The total size in bytes of everything below a local folder, links counted by their own
// size and never followed; unreadable folders and entries are left out; a file gives 0.
// Throws LocalError "Path '{}' does not exist" (the path as given) when it cannot be examined.
std::uint64_t get_local_dir_size(std::string_view path);

// The command that prints a remote folder's size in bytes as its first word: du's apparent
// size, or where du has no byte option its kibibytes times 1024, printed as a whole number.
// Nothing for a path holding a NUL byte.
std::optional<std::string> remote_dir_size_command(std::string_view prepared_path);

// The first word of the output as an unsigned 64-bit decimal number ("+" allowed).
std::optional<std::uint64_t> parse_dir_size_output(std::string_view output);

// "Failed to calculate remote directory size".
inline constexpr const char* kRemoteDirSizeFailed = "Failed to calculate remote directory size";

// The size of the server's folder at `prepared_path` by the session's shell within 30 s
// (standard output alone: what a login script prints on standard error is no number; the
// outcome is not consulted: du prints the total also when a subfolder is unreadable).
// Throws OperationError kRemoteDirSizeFailed (no shell, a path holding NUL, no number), or
// ShellError.
std::uint64_t get_remote_dir_size(fs::RemoteFs& fs, std::string_view prepared_path);

}  // namespace brinvale::tools

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Folder sizes: the local walk, and the server-side command with the reading of its answer.
namespace brinvale::sftp {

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

}  // namespace brinvale::sftp

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fs/remote_fs.h"

// MD5 and SHA-256 digests of local and remote files.
namespace brinvale::tools {

// "md5" in any letter case selects MD5; every other name SHA-256.
bool selects_md5(std::string_view algorithm);

// The digest of a local file in lower-case hexadecimal. Throws LocalError: "File '{}' does
// not exist" (the path as given), "Failed to open file: {}", "Failed to read file: {}".
std::string calculate_local_checksum(std::string_view path, std::string_view algorithm);

// The digest of a remote file read through the session's file system in lower-case
// hexadecimal. Throws std::runtime_error: "Failed to open remote file '{}': {}", "Failed to
// read remote file: {}".
std::string calculate_remote_sftp_checksum(fs::RemoteFs& fs, const std::string& path, std::string_view algorithm);

// The digest of a remote file: a pipe, a device or a socket refused first ("Failed to open
// remote file '{}': not a regular file"; the server's tool, like a read, would wait on a pipe
// until something writes to it), then the server's own tool by the session's shell within
// 60 s (its standard output), and where that gives none the file read and hashed here.
// Throws std::runtime_error with the text for the user.
std::string calculate_remote_checksum(fs::RemoteFs& fs, const std::string& prepared_path, std::string_view algorithm);

// The server-side command that prints the digest as its first word; nothing for a path
// holding a NUL byte.
std::optional<std::string> remote_checksum_command(std::string_view prepared_path, std::string_view algorithm);

// The digest in the output of a checksum command that succeeded: its first word without
// leading backslashes; nothing when no digest remains.
std::optional<std::string> parse_checksum_output(std::string_view output);

}  // namespace brinvale::tools

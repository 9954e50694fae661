#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/remote_fs.h"

// Packing and unpacking archives on the server (one shell command line) and on the local
// disk (local programs started directly). An archive's kind follows the end of its name.
// Extraction never writes outside its target folder: entries named with "..", absolute
// names and links leading out of the target are refused.
namespace brinvale::tools {

enum class ArchiveKind { Zip, TarGz, TarBz2, TarXz, SevenZip, Tar };

// The kind by the end of the lower-cased name; anything unknown (".tar" too) is Tar.
ArchiveKind archive_kind(std::string_view name);

// Whether an archive entry's name would land outside the folder it is unpacked into: an
// absolute name or one with a ".." component ("/" and "\" both count as separators).
bool entry_leaves_target(std::string_view name);

// The command lines run on the server; nothing when a value holds a NUL byte.
// Extraction: `archive` trimmed, `target` the folder to unpack into (made when missing).
std::optional<std::string> remote_extract_command(std::string_view archive, std::string_view target);
// Compression of `items` (names inside `parent`) into `name` (relative to `parent` unless
// absolute), in the format its name gives.
std::optional<std::string> remote_compress_command(std::string_view parent, const std::vector<std::string>& items,
                                                   std::string_view name);

// A command line and what it reads on its standard input.
struct RemoteJob {
  std::string command;
  std::string input;
};

// The compression as it is run: remote_compress_command when that line is at most
// `max_line` bytes long, else a line that reads the items, NUL-separated, from its standard
// input (zip gets them through xargs, and adds each batch to the archive).
std::optional<RemoteJob> remote_compress_job(std::string_view parent, const std::vector<std::string>& items,
                                             std::string_view name, std::size_t max_line);

// Unpacks an archive on the server (trimmed; the target trimmed, blank: the archive's own
// folder) with the session's shell, at most 5 minutes. Answers "Archive extracted
// successfully"; throws OperationError "Remote archive extraction requires an SSH/SFTP
// session" (no shell), "Archive extraction failed: a path holds a NUL byte", "Archive
// extraction timed out after 5 minutes", "Archive extraction failed: {}" with the command's
// output, "Archive extraction failed on remote server (check file format and permissions)"
// when it printed nothing; ShellError when the command cannot run.
std::string extract_remote_archive(fs::RemoteFs& fs, std::string_view archive_path, std::string_view target_dir);

// Packs `items` of the server's folder `parent_dir` (trimmed, blank: ".") into
// `archive_name` (trimmed) with the session's shell, at most 5 minutes. Answers "Archive
// '{}' created successfully" (the name as given); throws OperationError "Remote archive
// compression requires an SSH/SFTP session", "No items selected for compression", "Archive
// compression failed: a name holds a NUL byte", "... timed out after 5 minutes", "Archive
// compression failed: {}", "Archive compression failed on remote server (check permissions
// and disk space)"; ShellError.
std::string compress_remote_archive(fs::RemoteFs& fs, std::string_view parent_dir, const std::vector<std::string>& items,
                                    std::string_view archive_name);

// Unpacks a local archive into `target` (blank: the archive's own folder); answers
// "Archive extracted successfully" or throws LocalError with the text for the user.
std::string extract_local_archive(std::string_view archive, std::string_view target);

// Packs `items` of the local folder `parent` into `name` (relative to `parent` unless
// absolute); answers "Archive '{}' created successfully" or throws LocalError.
std::string compress_local_archive(std::string_view parent, const std::vector<std::string>& items,
                                   std::string_view name);

}  // namespace brinvale::tools

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole-file reads and writes and single-item creation and renaming on the local disk.
// Every path is the text the page sent; it goes through normalize_to_native_path, whose
// refusal ("Invalid local path '{}'") is thrown as LocalError like every failure here. A
// write over an existing file and the old path of a rename refuse an ambiguous name first
// (see ambiguous_name.h). All of these block.
namespace brinvale::local {

inline constexpr std::uint64_t kTextEditorLimit = 10485760;  // 10 MiB
inline constexpr std::uint64_t kInMemoryLimit = 26214400;    // 25 MiB

// The file as UTF-8 text, at most kTextEditorLimit bytes ("File exceeds 10 MB text editor
// limit"); invalid UTF-8 fails with "Failed to read local file: {}".
std::string read_local_file_text(const std::string& path);

// Writes the text: over a file that is there through app::replace_file_atomically (a new
// file beside it with its mode and owner, renamed over it once whole, so that a failure
// such as a full disk leaves the old text; a link to the file stays a link), else into the
// file created; parents are not created. "Failed to write local file: {}".
void write_local_file_text(const std::string& path, const std::string& content);

// The file's bytes, at most kInMemoryLimit ("File exceeds 25 MB in-memory limit").
// "Failed to open local file: {}", "Failed to read local file: {}".
std::vector<std::uint8_t> read_local_file_binary(const std::string& path);

// The folder with every missing parent; an existing folder is success.
// "Failed to create local directory '{}': {}".
void create_local_dir(const std::string& path);

// An empty file, with missing parents created first. Without `overwrite` nothing that
// stands at the path is replaced ("File '{}' already exists"; the create is exclusive);
// with it an existing file is truncated. "Failed to create local file '{}': {}".
void create_local_file(const std::string& path, bool overwrite);

// Renames one item; an existing item at the new path is never replaced.
// "Failed to rename local file from '{}' to '{}': {}".
void rename_local(const std::string& old_path, const std::string& new_path);

}  // namespace brinvale::local

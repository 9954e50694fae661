#pragma once

#include <filesystem>
#include <string>

namespace brinvale {

// The whole content of a file, as bytes. Throws std::system_error with the operating
// system's error (ENOENT for a missing file, EISDIR for a folder, ...).
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace brinvale

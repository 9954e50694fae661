#pragma once

// Small folder trees on the local disk for the tree command tests, and counting what is left.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brinvale::testing {

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// `count` empty files below `folder`, spread over 10 sub-folders.
inline void make_wide_tree(const std::filesystem::path& folder, int count) {
  for (int i = 0; i < count; ++i) {
    const auto sub = folder / ("d" + std::to_string(i % 10));
    std::filesystem::create_directories(sub);
    const int fd = ::open((sub / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

inline std::size_t regular_files_below(const std::filesystem::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    n += it->is_regular_file() ? 1 : 0;
  }
  return n;
}

}  // namespace brinvale::testing

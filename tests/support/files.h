#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace brinvale::testing {

// The whole file as bytes ("" when it cannot be read).
inline std::string file_contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace brinvale::testing

#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sftp/local_error.h"

namespace brinvale::testing {

// The whole file as bytes.
inline std::string file_contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of the local error that `fn` throws, or "no error".
template <class Fn>
std::string local_error_of(Fn fn) {
  try {
    fn();
  } catch (const sftp::LocalError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace brinvale::testing

#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/digest.h"

namespace brinvale::testing {

// The whole file as bytes ("" when it cannot be read).
inline std::string file_contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names of the items in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The new files a replacement writes beside its target first (".<name>.<random>.tmp") that
// are in the folder, sorted: none once every write has ended, whichever way.
inline std::vector<std::string> temporary_files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names = names_in(folder);
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(".tmp"); });
  return names;
}

// The lower-case hexadecimal SHA-256 of the file, read in pieces ("" when it cannot be read).
inline std::string sha256_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  Digest digest(false);
  std::vector<char> piece(std::size_t{1} << 20);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    digest.update(piece.data(), static_cast<std::size_t>(in.gcount()));
  }
  return digest.hex();
}

// Writes `size` pseudo-random bytes (the same for the same size and seed) a piece at a time,
// so that a file of hundreds of MiB never sits in memory; answers their SHA-256.
inline std::string write_random_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed = 7) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(seed + size);
  Digest digest(false);
  std::vector<std::uint64_t> piece((std::size_t{1} << 20) / sizeof(std::uint64_t));
  for (std::uint64_t left = size; left > 0;) {
    for (auto& word : piece) word = rng();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size() * sizeof(std::uint64_t)));
    digest.update(piece.data(), n);
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
  return digest.hex();
}

// A named pipe that anyone may open, removed with its folder. On the way out its other end
// is opened once, so that a process that opened it after all (and waits there for a partner)
// goes on instead of waiting beyond the test.
class NamedPipe {
 public:
  explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0666) == 0 && ::chmod(path_.c_str(), 0666) == 0;
  }
  ~NamedPipe() {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool made() const { return made_; }
  const std::filesystem::path& path() const { return path_; }
  std::string text() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  bool made_ = false;
};

}  // namespace brinvale::testing

#pragma once

#include <filesystem>
#include <string>

namespace brinvale::testing {

// A fresh folder under the system temporary folder (or `base`), removed with everything in
// it when the object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "brinvale-test");
  TempDir(const std::string& prefix, const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object and restores the old value after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_old_ = false;
  std::string old_;
};

}  // namespace brinvale::testing

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brinvale::testing {

// A folder that stands in for the root of the file system, for the tests that hand a
// deletion a spelling of "/": a program run inside it (chroot, or sshd's ChrootDirectory)
// sees the folder as "/", so a deletion of the root that got through removes only what is
// in the folder. It lies below /run, is owned by root and closed to the writes of others
// (as ChrootDirectory wants every folder on the way), and holds copies of the programs given
// and of the libraries they load, each at its own path. Removed with everything in it when
// the object goes away. Needs root.
class RootJail {
 public:
  explicit RootJail(const std::vector<std::filesystem::path>& programs);
  ~RootJail();
  RootJail(const RootJail&) = delete;
  RootJail& operator=(const RootJail&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Where a path seen from inside the jail lies on this machine.
  std::filesystem::path outside(const std::filesystem::path& inside) const { return path_ / inside.relative_path(); }

 private:
  void copy_in(const std::filesystem::path& file);

  std::filesystem::path path_;
};

}  // namespace brinvale::testing

/*
 * Builds a small root tree in a fresh folder below /run. The constructor copies each program in,
 * then the files ldd lists for it; copy_in keeps every file's own path below the folder. The
 * destructor deletes the tree.
 */
#include "support/root_jail.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/run_process.h"

namespace brinvale::testing {

namespace stdfs = std::filesystem;

namespace {
// rwxr-xr-x: the user of a session inside may look and run, not write.
constexpr stdfs::perms kFolderMode = stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                  stdfs::perms::others_read | stdfs::perms::others_exec;
}  // namespace

RootJail::RootJail(const std::vector<stdfs::path>& programs) {
  std::string pattern = "/run/brinvale-jail-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
  // mkdtemp makes the folder 0700, which would shut other users out.
  stdfs::permissions(path_, kFolderMode);
  for (const stdfs::path& program : programs) {
    copy_in(program);
    // "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)" or "\t/lib64/ld-linux-x86-64.so.2 (0x...)".
    const ProcessOutput libraries = run_process({"/usr/bin/ldd", program.string()});
    if (libraries.exit_code != 0) throw std::runtime_error("ldd failed for " + program.string());
    std::istringstream lines(libraries.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        // Of "libc.so.6", "=>", the path and the address, just the path starts with a slash; a
        // linux-vdso line has none and copies nothing.
        if (word.starts_with("/")) copy_in(word);
      }
    }
  }
}

RootJail::~RootJail() {
  std::error_code ec;
  stdfs::remove_all(path_, ec);
}

void RootJail::copy_in(const stdfs::path& file) {
  const stdfs::path copy = outside(file);
  stdfs::create_directories(copy.parent_path());
  // create_directories obeys the umask, so the mode is set on each folder up to the jail: for
  // /usr/bin/env on usr/bin, then usr.
  for (stdfs::path folder = copy.parent_path(); folder != path_; folder = folder.parent_path()) {
    stdfs::permissions(folder, kFolderMode);
  }
  // Programs share libraries; without overwriting, the second copy of one would throw.
  stdfs::copy_file(file, copy, stdfs::copy_options::overwrite_existing);
}

}  // namespace brinvale::testing

#include "support/root_jail.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/run_process.h"

namespace brinvale::testing {

namespace fs = std::filesystem;

namespace {
// rwxr-xr-x: the user of a session inside may look and run, not write.
constexpr fs::perms kFolderMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
}  // namespace

RootJail::RootJail(const std::vector<fs::path>& programs) {
  std::string pattern = "/run/brinvale-jail-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
  fs::permissions(path_, kFolderMode);
  for (const fs::path& program : programs) {
    copy_in(program);
    // "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)" or "\t/lib64/ld-linux-x86-64.so.2 (0x...)".
    const ProcessOutput libraries = run_process({"/usr/bin/ldd", program.string()});
    if (libraries.exit_code != 0) throw std::runtime_error("ldd failed for " + program.string());
    std::istringstream lines(libraries.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        if (word.starts_with("/")) copy_in(word);
      }
    }
  }
}

RootJail::~RootJail() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void RootJail::copy_in(const fs::path& file) {
  const fs::path copy = outside(file);
  fs::create_directories(copy.parent_path());
  for (fs::path folder = copy.parent_path(); folder != path_; folder = folder.parent_path()) {
    fs::permissions(folder, kFolderMode);
  }
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
}

}  // namespace brinvale::testing

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brinvale::testing {

struct ProcessOutput {
  int exit_code = -1;  // 128 + signal when the process was killed
  std::string out;     // everything it wrote to standard output
};

// Runs a program (argv[0] is its path) in `cwd` (the current folder when empty) and waits for it.
ProcessOutput run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

}  // namespace brinvale::testing

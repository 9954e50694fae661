#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brinvale::testing {

struct ProcessOutput {
  int exit_code = -1;  // 128 + signal when the process was killed
  std::string out;     // everything it wrote to standard output
  std::string err;     // everything it wrote to standard error
};

// Runs a program (argv[0] is its path) in `cwd` (the current folder when empty) and waits for it.
ProcessOutput run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

// Runs it as run_process does; when it does not exit with 0, throws std::runtime_error
// naming the command, its exit code and what it wrote on both outputs.
ProcessOutput run_checked(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

// The command line, its exit code and both outputs, for a failure message.
std::string describe(const std::vector<std::string>& argv, const ProcessOutput& result);

}  // namespace brinvale::testing

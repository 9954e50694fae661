/*
 * Totals the bytes under a folder, locally by walking the tree with lstat, remotely by letting the
 * server's du count. The remote side is a chain: quote the path into a command, run it in the
 * session's shell, parse the first word printed. No state outlives a call.
 */
#include "tools/dir_size.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "local/error.h"
#include "local/examine.h"
#include "tools/remote_shell.h"
#include "base/decimal.h"
#include "base/shell_quote.h"

namespace brinvale::tools {
namespace {
namespace stdfs = std::filesystem;

}  // namespace

std::uint64_t get_local_dir_size(std::string_view path) {
  const stdfs::path root = local::existing_local_path(path, fmt::format("Path '{}' does not exist", path)).native;

  std::uint64_t total = 0;
  // Folders still to be read; a stack here rather than recursion, so deep nesting does not use up
  // the call stack.
  std::vector<stdfs::path> folders{root};
  while (!folders.empty()) {
    const stdfs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code error;
    stdfs::directory_iterator it(folder, error);
    // An error ends this folder's loop only: what it already added stays in the total.
    for (; !error && it != stdfs::directory_iterator(); it.increment(error)) {
      struct stat entry {};
      if (::lstat(it->path().c_str(), &entry) != 0) continue;
      if (S_ISDIR(entry.st_mode)) {
        folders.push_back(it->path());
      } else {
        total += static_cast<std::uint64_t>(entry.st_size);
      }
    }
  }
  return total;
}

std::optional<std::string> remote_dir_size_command(std::string_view prepared_path) {
  const auto quoted = single_quoted(prepared_path);
  if (!quoted) return std::nullopt;
  // printf "%.0f": awk prints products of 2^31 and more in exponent form otherwise.
  return fmt::format(
      "du -sb -- {0} 2>/dev/null || (du -sk -- {0} 2>/dev/null | awk '{{printf \"%.0f\\n\", $1 * 1024}}')", *quoted);
}

std::optional<std::uint64_t> parse_dir_size_output(std::string_view output) {
  return parse_decimal_u64(first_word(output));
}


std::uint64_t get_remote_dir_size(fs::RemoteFs& fs, std::string_view prepared_path) {
  const auto shell = fs.shell();
  const auto command = remote_dir_size_command(prepared_path);
  if (!shell || !command) throw OperationError(kRemoteDirSizeFailed);
  const auto result = shell->run(*command, std::chrono::seconds(30), fs::ShellStreams::StdoutOnly);
  // du can print a total and still exit non-zero, which makes the fallback print a second one; the
  // first word is then still the byte count.
  if (const auto size = parse_dir_size_output(result.output)) return *size;
  throw OperationError(kRemoteDirSizeFailed);
}

}  // namespace brinvale::tools

/*
 * Turns `git status` output into a map from path to a one-word state, for a local folder or one
 * reached through a remote shell. The local side runs git step by step and fills the result from
 * each answer. The remote side builds a single shell command and parses what it printed, with a
 * separator line marking where the status begins. Both end in the same porcelain parser, and a
 * folder for which git names no root gives a default GitRepoStatus instead of an error.
 */
#include "sftp/git_status.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/process.h"
#include "sftp/local_error.h"
#include "sftp/local_path.h"
#include "ssh/white_space.h"
#include "state/shell_quote.h"
#include "state/utf8.h"

namespace brinvale::sftp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Echoed by the remote command inside single quotes and searched for by its parser, so it must
// hold no single quote.
constexpr std::string_view kSeparator = "---BRINVALE_GIT_SEPARATOR---";
// Long enough for a status of a big working tree, short enough that a git that hangs
// (a network file system, a lock) lets the listing go on without badges.
constexpr auto kLocalGitLimit = 15s;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The pairs are tested before the single letters because the conflicts share those letters: "AA"
// would otherwise come out as "staged" and "DU" as "deleted". Pairs not listed fall through, so
// "MD" is "modified" and "AD" is "staged".
std::string status_of(char x, char y) {
  const std::string code{x, y};
  if (code == "??") return "untracked";
  if (code == " M" || code == "M " || code == "MM" || code == "AM") return "modified";
  if (code == "A ") return "staged";
  if (code == "D " || code == " D") return "deleted";
  if (code == "R " || code == "RM" || code == " R") return "renamed";
  for (const char* conflict : {"UU", "AA", "DD", "AU", "UA", "DU", "UD"}) {
    if (code == conflict) return "conflict";
  }
  if (x == 'M' || y == 'M') return "modified";
  if (x == 'A') return "staged";
  if (x == 'D' || y == 'D') return "deleted";
  if (x == 'R') return "renamed";
  return "modified";
}

void replace_all(std::string& text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

std::string strip_trailing(std::string text, char c) {
  while (!text.empty() && text.back() == c) text.pop_back();
  return text;
}

// The lines of the text split at line feeds, each without trailing CR/LF characters.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the storage behind `text`, which must outlive them. A final line feed
  // adds no empty line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// One local git run in `dir`; its standard output when it exited with status 0.
std::optional<std::string> run_git(const fs::path& dir, std::vector<std::string> args) {
  app::ProcessRequest request;
  // core.fsmonitor can name a program for git to run, so it is turned off. Without optional locks,
  // a status does not take the index lock just to refresh it, which could get in the way of the
  // user's own git.
  request.argv = {"git", "-c", "core.fsmonitor=false", "--no-optional-locks"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.working_dir = dir;
  request.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}};
  // The limit holds for each run, and get_local_git_status may make four in a row.
  request.time_limit = kLocalGitLimit;
  try {
    auto result = app::run_process(request);
    if (!result.succeeded()) return std::nullopt;
    return state::to_utf8_lossy(result.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::map<std::string, std::string> parse_git_status_porcelain(std::string_view output, std::string_view root) {
  const std::string trimmed_root = strip_trailing(std::string(ssh::trim_white_space(root)), '/');
  std::map<std::string, std::string> files;
  for (std::string_view line : lines_of(output)) {
    if (line.size() < 4) continue;
    // The path starts at index 3, after two state letters and a space. A UTF-8 continuation byte
    // at index 2 or 3 means the line lacks that layout and the cut would split a character.
    if (is_continuation(static_cast<unsigned char>(line[2])) || is_continuation(static_cast<unsigned char>(line[3]))) {
      continue;
    }
    std::string_view path = ssh::trim_white_space(line.substr(3));
    if (path.empty()) continue;
    // A rename reads "R  old -> new"; the state goes to the new path.
    if (const auto arrow = path.find(" -> "); arrow != std::string_view::npos) path = path.substr(arrow + 4);
    while (!path.empty() && path.front() == '"') path.remove_prefix(1);
    while (!path.empty() && path.back() == '"') path.remove_suffix(1);
    std::string key(path);
    replace_all(key, '\\', '/');
    const std::string status = status_of(line[0], line[1]);
    files[key] = status;
    if (!trimmed_root.empty()) files[fmt::format("{}/{}", trimmed_root, key)] = status;
    const auto slash = key.rfind('/');
    files.try_emplace(slash == std::string::npos ? key : key.substr(slash + 1), status);
  }
  return files;
}

GitRepoStatus get_local_git_status(std::string_view path) {
  fs::path target;
  try {
    target = normalize_to_native_path(path).native;
  } catch (const LocalError&) {
    return {};
  }
  std::error_code error;
  const auto status = fs::status(target, error);
  if (error || !fs::exists(status)) return {};
  fs::path dir = fs::is_directory(status) ? target : target.parent_path();
  if (dir.empty()) dir = target;

  const auto top = run_git(dir, {"rev-parse", "--show-toplevel"});
  if (!top) return {};
  std::string root = std::string(ssh::trim_white_space(*top));
  replace_all(root, '\\', '/');
  root = strip_trailing(std::move(root), '/');

  GitRepoStatus repo;
  repo.is_repo = true;
  repo.root = root;
  if (const auto branch = run_git(dir, {"branch", "--show-current"})) {
    // A detached HEAD makes git succeed with empty output; the short commit hash then stands in
    // for the branch name.
    if (auto name = std::string(ssh::trim_white_space(*branch)); !name.empty()) {
      repo.branch = std::move(name);
    } else if (const auto head = run_git(dir, {"rev-parse", "--short", "HEAD"})) {
      repo.branch = std::string(ssh::trim_white_space(*head));
    }
  }
  // Porcelain paths are relative to the repository root even when git runs in a subfolder, so
  // joining them to `root` is right. A failed status still reports the repository, without files.
  if (const auto porcelain = run_git(dir, {"status", "--porcelain=v1", "-uall"})) {
    repo.files = parse_git_status_porcelain(*porcelain, root);
  }
  return repo;
}

std::optional<std::string> remote_git_status_command(std::string_view path) {
  const auto folder = state::single_quoted(path);
  if (!folder) return std::nullopt;
  // "--": a folder whose name starts with "-" is no option of cd.
  return fmt::format(
      "cd -- {} 2>/dev/null && git rev-parse --show-toplevel 2>/dev/null && git branch --show-current 2>/dev/null && "
      "echo '{}' && git status --porcelain=v1 -uall 2>/dev/null",
      *folder, kSeparator);
}

GitRepoStatus parse_remote_git_output(std::string_view output) {
  const auto at = output.find(kSeparator);
  if (at == std::string_view::npos) return {};
  // Not trimmed as a whole: the leading space of " M" is part of the state. The empty rest of the
  // separator's line is dropped by the parser's length check.
  std::string_view status_text = output.substr(at + kSeparator.size());
  if (const auto next = status_text.find(kSeparator); next != std::string_view::npos) {
    status_text = status_text.substr(0, next);
  }
  const auto head_lines = lines_of(ssh::trim_white_space(output.substr(0, at)));
  if (head_lines.empty()) return {};
  const std::string root = std::string(ssh::trim_white_space(head_lines[0]));
  if (root.empty()) return {};
  GitRepoStatus repo;
  repo.is_repo = true;
  repo.root = root;
  // On a detached HEAD only the root line comes before the separator, and the branch keeps its
  // default.
  if (head_lines.size() > 1) {
    if (auto branch = std::string(ssh::trim_white_space(head_lines[1])); !branch.empty())
      repo.branch = std::move(branch);
  }
  repo.files = parse_git_status_porcelain(status_text, root);
  return repo;
}

}  // namespace brinvale::sftp

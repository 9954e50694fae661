#include "tools/git_status.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "app/process.h"
#include "local/error.h"
#include "local/path.h"
#include "base/white_space.h"
#include "base/shell_quote.h"
#include "base/utf8.h"

namespace brinvale::tools {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSeparator = "---BRINVALE_GIT_SEPARATOR---";
constexpr std::string_view kRenameArrow = " -> ";
// Long enough for a status of a big working tree, short enough that a git that hangs
// (a network file system, a lock) lets the listing go on without badges.
constexpr auto kLocalGitLimit = 15s;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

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

// One path at the start of a porcelain entry, taken off `rest`. Git puts a name holding a
// blank, a quote, a backslash, a control character or a byte past ASCII between double
// quotes with C escapes (a tab as \t, "é" as \303\251); such a name is read back to its
// bytes, up to its closing quote. A bare name runs to a rename's " -> " or the end, its
// backslashes read as folder separators.
std::string next_path(std::string_view& rest) {
  if (!rest.starts_with('"')) {
    const auto arrow = rest.find(kRenameArrow);
    std::string path(rest.substr(0, arrow));
    rest.remove_prefix(arrow == std::string_view::npos ? rest.size() : arrow);
    replace_all(path, '\\', '/');
    return path;
  }
  std::string bytes;
  std::size_t i = 1;
  for (; i < rest.size() && rest[i] != '"'; ++i) {
    if (rest[i] != '\\' || i + 1 == rest.size()) {
      bytes += rest[i];
      continue;
    }
    const char c = rest[++i];
    if (c >= '0' && c <= '3' && i + 2 < rest.size() && is_octal(rest[i + 1]) && is_octal(rest[i + 2])) {
      bytes += static_cast<char>(((c - '0') << 6) | ((rest[i + 1] - '0') << 3) | (rest[i + 2] - '0'));
      i += 2;
      continue;
    }
    constexpr std::string_view kLetters = "abtnvfr";
    constexpr std::string_view kControls = "\a\b\t\n\v\f\r";
    const auto letter = kLetters.find(c);
    bytes += letter == std::string_view::npos ? c : kControls[letter];
  }
  rest.remove_prefix(std::min(i + 1, rest.size()));
  return to_utf8_lossy(bytes);
}

// The lines of the text split at line feeds, each without trailing CR/LF characters.
std::vector<std::string_view> lines_of(std::string_view text) {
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

using Variables = std::vector<std::pair<std::string, std::string>>;

// One local git run in `dir` with `settings` (name and value) on top of the repository's
// configuration; its standard output as git printed it when it exited with status 0.
std::optional<std::string> run_git_bytes(const stdfs::path& dir, std::vector<std::string> args,
                                         const Variables& settings = {}) {
  app::ProcessRequest request;
  request.argv = {"git", "-c", "core.fsmonitor=false", "--no-optional-locks"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.working_dir = dir;
  request.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}};
  // Settings travel in the environment rather than as "-c name=value", where a "=" in a
  // name would cut it at the wrong place.
  if (!settings.empty()) {
    request.env.emplace_back("GIT_CONFIG_COUNT", std::to_string(settings.size()));
    for (std::size_t i = 0; i < settings.size(); ++i) {
      request.env.emplace_back(fmt::format("GIT_CONFIG_KEY_{}", i), settings[i].first);
      request.env.emplace_back(fmt::format("GIT_CONFIG_VALUE_{}", i), settings[i].second);
    }
  }
  request.time_limit = kLocalGitLimit;
  try {
    auto result = app::run_process(request);
    if (!result.succeeded()) return std::nullopt;
    return std::move(result.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> run_git(const stdfs::path& dir, std::vector<std::string> args,
                                   const Variables& settings = {}) {
  auto out = run_git_bytes(dir, std::move(args), settings);
  if (!out) return std::nullopt;
  return to_utf8_lossy(*out);
}

// The fields of git's NUL-separated ("-z") output.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const auto end = text.find('\0');
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return fields;
}

// Adds the content filters that the configuration seen in the working tree `top` defines,
// and those of the submodules checked out in it (status looks into each with its own
// configuration), down to `depth` levels.
void collect_filters(const stdfs::path& top, int depth, std::set<std::string>& drivers) {
  if (const auto names = run_git_bytes(top, {"config", "--null", "--name-only", "--get-regexp", "^filter\\."})) {
    constexpr std::string_view kSection = "filter.";
    for (const std::string_view name : fields_of(*names)) {
      // filter.<driver>.<key>, where the driver's name may hold dots of its own.
      const auto last_dot = name.rfind('.');
      if (last_dot == std::string_view::npos || last_dot <= kSection.size()) continue;
      drivers.emplace(name.substr(kSection.size(), last_dot - kSection.size()));
    }
  }
  if (depth == 0) return;
  const auto staged = run_git_bytes(top, {"ls-files", "--stage", "-z"});
  if (!staged) return;
  for (const std::string_view entry : fields_of(*staged)) {
    // "<mode> <object> <stage>\t<path>"; mode 160000 is a submodule.
    const auto tab = entry.find('\t');
    if (!entry.starts_with("160000 ") || tab == std::string_view::npos) continue;
    const stdfs::path submodule = top / stdfs::path(std::string(entry.substr(tab + 1)));
    std::error_code error;
    if (stdfs::exists(submodule / ".git", error)) collect_filters(submodule, depth - 1, drivers);
  }
}

// Settings that switch off every content filter of the working tree `top`. Status passes a
// file whose times changed through its filter's "clean" or "process" program to compare it
// with the index, so a repository's own configuration (one that came inside a downloaded
// folder, say) could otherwise name a program for git to run.
Variables without_filters(const stdfs::path& top) {
  constexpr int kSubmoduleLevels = 8;
  std::set<std::string> drivers;
  collect_filters(top, kSubmoduleLevels, drivers);
  Variables settings;
  for (const std::string& driver : drivers) {
    for (const char* key : {"clean", "smudge", "process"}) {
      settings.emplace_back(fmt::format("filter.{}.{}", driver, key), "");
    }
    settings.emplace_back(fmt::format("filter.{}.required", driver), "false");
  }
  return settings;
}

// The keys of parse_git_status_porcelain under the root as git printed it (a folder name may
// end in a blank or a line break), without its trailing '/'.
std::map<std::string, std::string> porcelain_keys(std::string_view output, std::string_view root) {
  const std::string base = strip_trailing(std::string(root), '/');
  std::map<std::string, std::string> files;
  for (std::string_view line : lines_of(output)) {
    if (line.size() < 4) continue;
    if (is_continuation(static_cast<unsigned char>(line[2])) || is_continuation(static_cast<unsigned char>(line[3]))) {
      continue;
    }
    std::string_view rest = trim_white_space(line.substr(3));
    if (rest.empty()) continue;
    std::string key = next_path(rest);
    // A rename lists the old name, " -> " and the new one, which is the file there now.
    if (rest.starts_with(kRenameArrow)) {
      rest.remove_prefix(kRenameArrow.size());
      key = next_path(rest);
    }
    if (key.empty()) continue;
    const std::string status = status_of(line[0], line[1]);
    files[key] = status;
    if (!base.empty()) files[fmt::format("{}/{}", base, key)] = status;
    const auto slash = key.rfind('/');
    files.try_emplace(slash == std::string::npos ? key : key.substr(slash + 1), status);
  }
  return files;
}

}  // namespace

std::map<std::string, std::string> parse_git_status_porcelain(std::string_view output, std::string_view root) {
  return porcelain_keys(output, trim_white_space(root));
}

GitRepoStatus get_local_git_status(std::string_view path) {
  stdfs::path target;
  try {
    target = local::normalize_to_native_path(path).native;
  } catch (const local::LocalError&) {
    return {};
  }
  std::error_code error;
  const auto status = stdfs::status(target, error);
  if (error || !stdfs::exists(status)) return {};
  stdfs::path dir = stdfs::is_directory(status) ? target : target.parent_path();
  if (dir.empty()) dir = target;

  const auto top = run_git_bytes(dir, {"rev-parse", "--show-toplevel"});
  if (!top) return {};
  std::string top_text = *top;
  if (top_text.ends_with('\n')) top_text.pop_back();
  const stdfs::path top_folder = top_text;
  // As git printed it but for its line end: a folder's name may end in a blank.
  std::string root = to_utf8_lossy(top_text);
  replace_all(root, '\\', '/');
  root = strip_trailing(std::move(root), '/');

  GitRepoStatus repo;
  repo.is_repo = true;
  repo.root = root;
  if (const auto branch = run_git(dir, {"branch", "--show-current"})) {
    if (auto name = std::string(trim_white_space(*branch)); !name.empty()) {
      repo.branch = std::move(name);
    } else if (const auto head = run_git(dir, {"rev-parse", "--short", "HEAD"})) {
      repo.branch = std::string(trim_white_space(*head));
    }
  }
  if (const auto porcelain = run_git(dir, {"status", "--porcelain=v1", "-uall"}, without_filters(top_folder))) {
    repo.files = porcelain_keys(*porcelain, root);
  }
  return repo;
}

std::optional<std::string> remote_git_status_command(std::string_view path) {
  const auto folder = single_quoted(path);
  if (!folder) return std::nullopt;
  // "--": a folder whose name starts with "-" is no option of cd. The branch always takes
  // exactly one line (an empty one on a detached head): the root, which may hold line
  // breaks of its own, is everything before it.
  return fmt::format(
      "cd -- {} 2>/dev/null && git rev-parse --show-toplevel 2>/dev/null && "
      "printf '%s\\n' \"$(git branch --show-current 2>/dev/null)\" && echo '{}' && "
      "git status --porcelain=v1 -uall 2>/dev/null",
      *folder, kSeparator);
}

GitRepoStatus parse_remote_git_output(std::string_view output) {
  // The separator's line is the last line that is the separator alone: a status line never
  // is one (it starts with two status letters), a root with line breaks could hold one.
  std::size_t at = output.rfind(kSeparator);
  while (at != std::string_view::npos) {
    const std::size_t end = at + kSeparator.size();
    const bool line_starts = at == 0 || output[at - 1] == '\n';
    const bool line_ends = end == output.size() || output[end] == '\n' || output[end] == '\r';
    if (line_starts && line_ends) break;
    at = at == 0 ? std::string_view::npos : output.rfind(kSeparator, at - 1);
  }
  if (at == std::string_view::npos) return {};
  const std::string_view status_text = output.substr(at + kSeparator.size());
  // The head: the root's line(s), then the branch's line. A root is absolute, so blank
  // output before it is no part of it; its end is kept as git printed it.
  std::string_view head = trim_white_space_start(output.substr(0, at));
  if (!head.ends_with('\n')) return {};
  head.remove_suffix(1);
  const auto branch_start = head.rfind('\n');
  if (branch_start == std::string_view::npos) return {};
  const std::string root(head.substr(0, branch_start));
  if (root.empty()) return {};
  GitRepoStatus repo;
  repo.is_repo = true;
  repo.root = root;
  if (auto branch = std::string(trim_white_space(head.substr(branch_start + 1))); !branch.empty()) {
    repo.branch = std::move(branch);
  }
  repo.files = porcelain_keys(status_text, root);
  return repo;
}


GitRepoStatus get_remote_git_status(fs::RemoteFs& fs, std::string_view path) {
  const auto shell = fs.shell();
  const auto command = remote_git_status_command(path);
  if (!shell || !command) return {};
  try {
    return parse_remote_git_output(shell->run(*command, std::chrono::seconds(4), fs::ShellStreams::StdoutOnly).output);
  } catch (const fs::ShellError&) {
    return {};
  }
}

}  // namespace brinvale::tools

/*
 * Works out where items copied, moved or duplicated within one server end up, and carries out the
 * copies and duplicates. The path rules compare plain text and give a destination, a skip or an
 * OperationError. With a shell, sources and destination become quoted words in `cp` lines that the
 * server runs; without one, each item passes as a single file through a local staging file and
 * back over the connection. Moves are only planned here, and the copy does not run
 * check_remote_copy_guards itself, so a caller that wants its refusal calls it first.
 */
#include "tree/remote_tree_ops.h"
#include "base/remote_join.h"
#include "fs/remote_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "local/fd.h"
#include "tree/duplicate_name.h"
#include "base/operation_error.h"
#include "base/white_space.h"
#include "base/shell_quote.h"

namespace brinvale::tree {
namespace {

using namespace std::chrono_literals;

// Counts for each shell command separately: a copy split into three commands may run for 360 s in
// all.
constexpr auto kServerCopyLimit = 120s;

// The session's shell, or an OperationError with `failed` naming the missing shell.
std::shared_ptr<fs::ServerShell> shell_or_throw(fs::RemoteFs& fs, const char* failed) {
  auto shell = fs.shell();
  // `failed` is a format string chosen at run time, hence fmt::runtime. It should hold one '{}'
  // for the reason; a second one would make fmt throw a format_error instead.
  if (!shell) throw OperationError(fmt::format(fmt::runtime(failed), "the session has no shell"));
  return shell;
}

// A private staging folder (0700, made by mkdtemp) with one file made exclusively (0600),
// both removed when the object goes, also after a failure.
class StagingFile {
 public:
  StagingFile() {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    std::string pattern = (ec ? std::filesystem::path("/tmp") : base).string() + "/brinvale-ftp-copy-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs a mutable buffer. When it
    // fails, the constructor throws and the destructor does not run, which is right as there is no
    // folder to remove.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw OperationError(fmt::format("Failed to create local staging folder: {}", std::strerror(errno)));
    }
    dir_ = pattern;
    file_ = dir_ + "/data";
  }
  // The file goes first because rmdir removes only an empty folder. Results are ignored: the file
  // may never have been created.
  ~StagingFile() {
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  // A copy would remove the same folder twice, the first time while the other object still uses
  // it.
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  const std::string& path() const { return file_; }

 private:
  std::string dir_;
  std::string file_;
};

// One file copied on a session without a shell: read whole into the staging file, then
// written to the destination. The first failure is the answer.
void copy_file_through_local(fs::RemoteFs& fs, const std::string& from, const std::string& to) {
  // Declared before the descriptors and the remote files, so it is destroyed after them. The inner
  // block ends the life of `out` before the file is opened again for reading.
  StagingFile staging;
  {
    local::LocalFd out(::open(staging.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
      throw OperationError(fmt::format("Failed to create local file '{}': {}", staging.path(), std::strerror(errno)));
    }
    auto file = fs::open_for_reading(fs, from);
    if (!file) throw OperationError(file.error().text);
    auto read = file.value()->read_into(
        0,
        [&](std::span<const std::uint8_t> piece) -> fs::RemoteStatus {
          // A failed local write is handed back as a RemoteFailure of kind Local, so it ends the
          // read and surfaces below with its own text, like a remote error.
          if (auto failed = out.write_all(piece)) return fs::RemoteFailure{fs::RemoteFailure::Kind::Local, *failed};
          return {};
        },
        {});
    if (!read) throw OperationError(read.error().text);
  }
  local::LocalFd in(::open(staging.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw OperationError(fmt::format("Failed to open local file '{}': {}", staging.path(), std::strerror(errno)));
  // The destination is opened for replacing only once the whole source is held locally; a source
  // that cannot be read leaves the destination untouched.
  auto target = fs.open_file(to, fs::OpenFor::Replacing);
  if (!target) throw OperationError(target.error().text);
  const fs::StreamWritten written = target.value()->write_from(
      0,
      [&](std::span<std::uint8_t> buffer) -> fs::RemoteResult<std::size_t> {
        std::size_t got = 0;
        if (auto failed = in.read_some(buffer, got)) return fs::RemoteFailure{fs::RemoteFailure::Kind::Local, *failed};
        return got;
      },
      {});
  if (written.error) throw OperationError(written.error->text);
  // An error that shows only on closing would otherwise pass for a finished copy.
  if (auto closed = target.value()->close(); !closed) throw OperationError(closed.error().text);
}

std::string quoted_word(const std::string& text) {
  auto word = single_quoted(text);
  if (!word) throw OperationError(fmt::format("Invalid remote path '{}': it holds a NUL byte", text));
  return *word;
}

}  // namespace

// The functions below compare destinations as text, so they expect their `target` in this form.
std::string normalized_remote_target(std::string_view target_dir) {
  return fs::without_trailing_slashes(fs::slashed_and_trimmed(target_dir));
}

std::string remote_item_name(std::string_view normalized) { return fs::remote_last_name(normalized); }

std::string remote_destination(const std::string& target, const std::string& name) {
  return join_remote_path(target, name);
}

// With target "/a", the entry "/a/b" maps to itself and is skipped. With target "/a/b/c" it would
// become "/a/b/c/b", which lies below "/a/b/", and is refused.
std::optional<RemoteMove> plan_remote_move(std::string_view entry, const std::string& target) {
  const std::string from = fs::slashed_and_trimmed(entry);
  const std::string name = remote_item_name(from);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::string to = remote_destination(target, name);
  if (to == from) return std::nullopt;
  const std::string stripped = fs::without_trailing_slashes(from);
  // The added '/' makes the comparison stop at a whole component: moving "/a/b" into "/a/bc" gives
  // "/a/bc/b", which is allowed.
  if (!stripped.empty() && to.starts_with(stripped + "/")) {
    throw OperationError(fmt::format("Cannot move '{}' into its own subdirectory '{}'", from, to));
  }
  return RemoteMove{from, to};
}

void check_remote_copy_guards(const std::vector<std::string>& paths, const std::string& target) {
  for (const std::string& entry : paths) {
    const std::string normalized = fs::slashed_and_trimmed(entry);
    const std::string stripped = fs::without_trailing_slashes(normalized);
    // The root and blank entries have no name to place in the target, so they are passed over, not
    // refused.
    if (stripped.empty()) continue;
    const std::string name = remote_item_name(stripped);
    if (name.empty() || name == "." || name == "..") continue;
    const std::string to = remote_destination(target, name);
    if (to.starts_with(stripped + "/")) {
      throw OperationError(fmt::format("Cannot copy '{}' into its own subdirectory '{}'", normalized, to));
    }
  }
}

namespace {

// The copy of the sources (quoted words, blank-separated) to `to` (one quoted word): links as
// links with modes and times, else a plain recursive copy.
std::string copy_line(const std::string& sources, const std::string& to) {
  // "--" keeps a name starting with '-' from being read as an option. Each cp has its own 2>&1,
  // since a redirection binds to one command, so error messages land in the output. The second cp
  // runs whenever the first fails, even partway, and its status then decides; the first one's
  // messages stay in the output.
  return fmt::format("cp -RPp -- {} {} 2>&1 || cp -r -- {} {} 2>&1", sources, to, sources, to);
}

// The quoted words of the non-blank entries.
std::vector<std::string> source_words(const std::vector<std::string>& paths) {
  std::vector<std::string> words;
  for (const std::string& entry : paths) {
    const std::string normalized = fs::slashed_and_trimmed(entry);
    if (!normalized.empty()) words.push_back(quoted_word(normalized));
  }
  return words;
}

}  // namespace

std::optional<std::string> remote_copy_command(const std::vector<std::string>& paths, const std::string& target) {
  // No line can be longer than npos, so the splitting never starts and the result holds one
  // command at most.
  const auto commands = remote_copy_commands(paths, target, std::string::npos);
  if (commands.empty()) return std::nullopt;
  return commands.front();
}

std::vector<std::string> remote_copy_commands(const std::vector<std::string>& paths, const std::string& target,
                                              std::size_t max_line) {
  const std::vector<std::string> words = source_words(paths);
  if (words.empty()) return {};
  // The trailing '/' makes cp treat the target as a folder, so it will not overwrite a plain file
  // of that name. For the root, an empty target, it yields "/".
  const std::string into = quoted_word(target + "/");
  // The sources appear twice in a line; the rest is fixed.
  const std::size_t fixed = copy_line("", into).size();
  std::vector<std::string> commands;
  std::string sources;
  for (const std::string& word : words) {
    // Length of the list once this word and its blank are added. With `fixed` 46, `max_line` 90
    // and words of 10 bytes, two words make 46 + 2 * 21 = 88 and fit; a third makes 46 + 2 * 32 =
    // 110, so it starts a new command.
    const std::size_t grown = sources.empty() ? word.size() : sources.size() + 1 + word.size();
    if (!sources.empty() && fixed + 2 * grown > max_line) {
      commands.push_back(copy_line(sources, into));
      sources.clear();
    }
    if (!sources.empty()) sources += ' ';
    sources += word;
  }
  // The loop emits a command only when the next word does not fit, so the last group is still
  // pending here. It is never empty, as `words` is not.
  commands.push_back(copy_line(sources, into));
  return commands;
}

std::string remote_duplicate_command(const std::string& from, const std::string& to) {
  // `to` gets no added '/', unlike in the copy commands: it names the new item, not a folder to
  // copy into.
  return copy_line(quoted_word(from), quoted_word(to));
}

std::string remote_duplicate_destination(fs::RemoteFs& fs, std::string_view path,
                                         const std::optional<std::string>& new_name) {
  const std::string normalized = fs::slashed_and_trimmed(path);
  // The parent of the item itself: a trailing '/' must not put the copy inside the original.
  const std::string parent = fs::remote_parent(fs::without_trailing_slashes(normalized));
  std::string item = remote_item_name(normalized);
  if (item.empty()) item = "file";
  auto beside = [&](const std::string& name) { return join_remote_path(parent, name); };
  if (auto chosen = explicit_duplicate_name(new_name)) return beside(*chosen);
  return beside(first_free_duplicate_name(item, [&](const std::string& candidate) {
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    auto attrs = fs.lstat(beside(candidate));
    if (attrs) return true;
    if (attrs.error().not_found()) return false;
    // Any other failure leaves the question open; reading it as "free" could put the duplicate
    // over an existing item.
    throw OperationError(fmt::format("Failed to duplicate remote path: {}", attrs.error().text));
  }));
}

void copy_remote_paths_on_server(fs::RemoteFs& fs, const std::vector<std::string>& paths, const std::string& target) {
  constexpr const char* kFailed = "Failed to copy remote files: {}";
  if (!fs.shell()) {
    // No shell (FTP): file by file, each through a private local copy.
    for (const auto& entry : paths) {
      // Here the first failure throws and the remaining entries are not tried, unlike the shell
      // way below.
      const std::string from = fs::slashed_and_trimmed(entry);
      std::string name = remote_item_name(from);
      if (name.empty()) name = "file";
      copy_file_through_local(fs, from, remote_destination(target, name));
    }
    return;
  }
  auto shell = shell_or_throw(fs, kFailed);
  const auto commands = remote_copy_commands(paths, target, shell->max_line());
  for (const std::string& command : commands) shell->check_line(command);
  std::vector<std::string> failures;
  for (const std::string& command : commands) {
    auto result = shell->run(command, kServerCopyLimit);
    // A failing command that printed nothing still adds an empty entry, so its failure is not
    // lost.
    if (!result.succeeded()) failures.emplace_back(trim_white_space(result.output));
  }
  if (!failures.empty()) throw OperationError(fmt::format(kFailed, fmt::join(failures, "\n")));
}

std::string duplicate_remote_path_on_server(fs::RemoteFs& fs, std::string_view path,
                                            const std::optional<std::string>& new_name) {
  constexpr const char* kFailed = "Failed to duplicate remote path: {}";
  // Settled before the choice between shell and staging file, so both ways use the same name and
  // the caller gets back the path actually written.
  const std::string destination = remote_duplicate_destination(fs, path, new_name);
  if (!fs.shell()) {
    copy_file_through_local(fs, fs::slashed_and_trimmed(path), destination);
    return destination;
  }
  auto shell = shell_or_throw(fs, kFailed);
  auto result = shell->run(remote_duplicate_command(fs::slashed_and_trimmed(path), destination), kServerCopyLimit);
  if (result.succeeded()) return destination;
  throw OperationError(fmt::format(kFailed, trim_white_space(result.output)));
}

}  // namespace brinvale::tree

/*
 * Searches a connected server for file names or file contents and returns the matches as rows.
 * search_remote settles the base path and limits, then run_search picks the road: a find or grep
 * command where the session has a shell, or a folder-by-folder walk for names where it has none or
 * the command could not run. Cancellation is polled through the search id, and a search cut short
 * returns the rows it has. The decoder at the end builds the query from JSON.
 */
#include "search/remote_search.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/decimal.h"
#include "base/listing_order.h"
#include "base/shell_quote.h"
#include "base/user_error.h"
#include "base/white_space.h"
#include "fs/remote_fs.h"
#include "state/app_state.h"

namespace brinvale::search {
namespace {

using fs::RemoteFs;

constexpr std::chrono::milliseconds kSearchTimeLimit{25000};
// The line the search's command line prints before the search itself: output without it
// comes from something else than our command (a server that runs only its own forced
// command, as an SFTP-only account does), and the search counts as not run. Before it, a
// line may say that the tool is missing or that the path is not there: failures that the
// search's own output (errors discarded, the status of `head`) would show as "no match".
constexpr std::string_view kRanMarker = "brinvale-search-ran";
constexpr std::string_view kNoToolMarker = "brinvale-search-no-tool";
constexpr std::string_view kNoPathMarker = "brinvale-search-no-path";

// A failure that no other road of the search can mend: it is the answer.
class SearchRefused : public UserError {
 public:
  using UserError::UserError;
};

// Names the walks neither report nor enter.
constexpr std::string_view kWalkSkipped[] = {".", "..", ".git", "dist", "vendor", "node_modules"};

// Says that the command road did not work. run_search catches this type and lets a name search go
// on with the walk; SearchRefused is a sibling and not a subclass, so it passes that catch and
// reaches the caller.
class SearchFailed : public UserError {
 public:
  using UserError::UserError;
};

// "/srv/a.txt" gives "a.txt"; a path without a slash is returned whole.
std::string after_last_slash(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Holds references, so it must not outlive the state or the query. A search without an id cannot
// be cancelled and tests false each time.
struct Cancellation {
  const state::AppState& state;
  const std::optional<std::string>& id;
  bool operator()() const { return id && state.is_search_cancelled(*id); }
};

// The exec strategy: the rows, or the failure that keeps the command from running.
std::vector<RemoteSearchResultItem> search_via_ssh_exec(fs::ServerShell& shell, const RemoteSearchQuery& query,
                                                        const EffectiveSearch& effective, const Cancellation& cancelled) {
  std::string base = effective.base_path;
  // find would read a leading dash as an option: "-logs" becomes "./-logs", which names the same
  // folder.
  if (base.starts_with('-')) base.insert(0, "./");
  // A NUL byte cannot stand in a command line: the server would see the line cut short.
  if (!single_quoted(query.query) || !single_quoted(base)) {
    throw SearchFailed("Failed to exec search: the search holds a NUL byte");
  }
  // Both texts are escaped here because the builder puts them between single quotes as they come.
  const std::string command =
      build_remote_search_command(query, escape_single_quotes(query.query), escape_single_quotes(base),
                                  effective.max_depth, effective.max_results);
  fs::ShellWatch watch;
  watch.stop = cancelled;
  watch.output_cap = kMaxSearchOutput;
  watch.end_input = true;
  const char* tool = query.is_content() ? "grep" : "find";
  // The checks print and do not stop the line, so the ran marker and the command follow whatever
  // they found. With the tool missing the output starts with the no-tool line and then the ran
  // line; with both in order the ran line is the first one printed here.
  const std::string line =
      fmt::format("command -v {} >/dev/null 2>&1 || echo {}; [ -e '{}' ] || echo {}; echo {}; {}", tool, kNoToolMarker,
                  escape_single_quotes(base), kNoPathMarker, kRanMarker, command);
  fs::ShellResult ran;
  try {
    ran = shell.run_watched(line, kSearchTimeLimit, fs::ShellStreams::StdoutOnly, watch);
  } catch (const fs::ShellError& e) {
    throw SearchFailed(fmt::format("Failed to exec search: {}", e.what()));
  }
  const std::string marker_line = std::string(kRanMarker) + "\n";
  // The first occurrence counts, so a matched file that holds the same text further down does not
  // move the split.
  const auto at = ran.output.find(marker_line);
  if (at == std::string::npos) {
    // Stopped before the first line came: nothing found, and nothing to report either.
    if (ran.end == fs::ShellResult::End::Stopped || ran.timed_out()) return {};
    throw SearchFailed("Failed to exec search: the server did not run the search command");
  }
  // Everything before the marker line: the results of the two checks, and possibly a greeting the
  // server's login scripts printed.
  const std::string_view preamble = std::string_view(ran.output).substr(0, at);
  const auto says = [&](std::string_view marker) {
    // The marker must fill a whole line, either the first one or one after a line break.
    // "Welcome\nbrinvale-search-no-path\n" matches by the second form, while the same words inside
    // a longer line do not.
    return preamble.starts_with(std::string(marker) + "\n") ||
           preamble.find("\n" + std::string(marker) + "\n") != std::string_view::npos;
  };
  // Tested before the path, because a missing tool still leaves a name search the walk, whereas a
  // missing path ends the search.
  if (says(kNoToolMarker)) {
    throw SearchFailed(fmt::format("Failed to exec search: {} is not available on the server", tool));
  }
  if (says(kNoPathMarker)) throw SearchRefused(fmt::format("Search path '{}' does not exist", effective.base_path));
  // How the run ended is not asked here: one that was stopped or timed out after the marker still
  // gives the rows it had printed.
  return parse_search_output(std::string_view(ran.output).substr(at + marker_line.size()), query.is_content(),
                             effective.max_results);
}

bool skipped_by_walk(std::string_view name) {
  return std::find(std::begin(kWalkSkipped), std::end(kWalkSkipped), name) != std::end(kWalkSkipped);
}

// Trailing slashes are dropped before joining: "/srv/" and "a" give "/srv/a". The root is handled
// apart, and "//" also comes out as "/a".
std::string child_path(const std::string& folder, const std::string& name) {
  if (folder == "/") return "/" + name;
  std::string_view parent = folder;
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return fmt::format("{}/{}", parent, name);
}

// The breadth-first walk over the session's file system: names that hold the search text.
std::vector<RemoteSearchResultItem> search_via_walk(RemoteFs& fs, const RemoteSearchQuery& query,
                                                    const EffectiveSearch& effective, const Cancellation& cancelled) {
  std::vector<RemoteSearchResultItem> rows;
  // Without case sensitivity the needle and each name go through the same key function, so they
  // are compared in the same form. The needle is a plain substring: "*" and "?" stand for
  // themselves here.
  const std::string needle = query.case_sensitive ? query.query : listing_sort_key(query.query);
  // Each item is a folder and its depth, counted from 0 for the search's own folder. Taking from
  // the front and adding at the back visits the folders level by level.
  std::deque<std::pair<std::string, std::uint64_t>> queue{{effective.base_path, 0}};
  const fs::StopTest stop = cancelled;
  while (!queue.empty()) {
    auto [folder, depth] = std::move(queue.front());
    queue.pop_front();
    if (cancelled()) break;
    // Depths never fall along the queue, so stopping at the first folder that is too deep loses
    // nothing. A result limit of 0 ends here before any folder is read.
    if (depth > effective.max_depth || rows.size() >= effective.max_results) break;
    auto read = fs.read_dir(folder, stop, fs::kNoTimeLimit);
    if (!read.ok()) {
      // A folder below that cannot be read is passed over; the search's own folder is the
      // search, and its failure the answer.
      if (depth == 0 && read.done()) {
        throw SearchRefused(fmt::format("Failed to read remote folder '{}': {}", folder, read.result->error().text));
      }
      continue;
    }
    for (const auto& entry : read.result->value()) {
      // Leaves the entry loop; the same test at the top of the outer loop then ends the walk, and
      // the rows found so far are returned.
      if (cancelled()) break;
      if (skipped_by_walk(entry.name)) continue;
      const std::string path = child_path(folder, entry.name);
      const auto& attrs = entry.attrs;
      // A link is never entered, so no walk runs in circles.
      const bool is_dir = attrs.is_dir && !attrs.is_symlink;
      const std::string name = query.case_sensitive ? entry.name : listing_sort_key(entry.name);
      // Files and folders are both reported, and a matching folder is still entered below. A size
      // the server did not give becomes 0.
      if (name.find(needle) != std::string::npos) {
        rows.push_back({path, entry.name, std::nullopt, std::nullopt, is_dir, attrs.size.value_or(0)});
      }
      // With a maximum depth of 1 the base folder and its direct subfolders are read; folders
      // inside those can be reported but are not queued.
      if (is_dir && depth < effective.max_depth) queue.emplace_back(path, depth + 1);
      // Tested after each entry, so one large folder cannot push the rows past the limit.
      if (rows.size() >= effective.max_results) break;
    }
  }
  return rows;
}

std::vector<RemoteSearchResultItem> run_search(state::AppState& state, const RemoteSearchQuery& query,
                                               const EffectiveSearch& effective) {
  // The shared pointer keeps the file system alive for the whole search, even if the session is
  // dropped elsewhere meanwhile.
  const std::shared_ptr<RemoteFs> fs = fs::find_remote_fs(state, query.session_id);
  if (!fs) throw SearchFailed(fmt::format("Session '{}' not connected", query.session_id));
  const Cancellation cancelled{state, query.search_id};
  const std::shared_ptr<fs::ServerShell> shell = fs->shell();
  if (!shell) {
    // A session without a shell (FTP) searches names only.
    if (query.is_content()) return {};
    return search_via_walk(*fs, query, effective, cancelled);
  }
  try {
    return search_via_ssh_exec(*shell, query, effective, cancelled);
  } catch (const SearchFailed&) {
    // A content search has no other road: its failure is the answer.
    if (query.is_content()) throw;
  }
  // Reached by a name search whose command failed with SearchFailed; the walk starts afresh, as
  // the command gave no rows.
  std::shared_ptr<RemoteFs> pinned;
  try {
    pinned = fs->pinned();
  } catch (const fs::ChannelUnavailable&) {
    throw SearchFailed(fmt::format("SFTP not available for session '{}'", query.session_id));
  }
  return search_via_walk(*pinned, query, effective, cancelled);
}

}  // namespace

// Settles the values the search runs with. A blank base path means the root, and backslashes
// become slashes, so "logs\2024" is searched as "logs/2024".
EffectiveSearch effective_search(const RemoteSearchQuery& query) {
  EffectiveSearch effective;
  std::string base(trim_white_space(query.base_path));
  if (base.empty()) {
    base = "/";
  } else {
    std::replace(base.begin(), base.end(), '\\', '/');
  }
  effective.base_path = std::move(base);
  // A missing limit takes the default and one above the maximum is lowered to it. An explicit 0
  // stays 0, which gives no rows.
  effective.max_results = std::min(query.max_results.value_or(kDefaultMaxResults), kMaxResults);
  effective.max_depth = std::min(query.max_depth.value_or(kDefaultMaxDepth), kMaxDepth);
  return effective;
}

// The two quoted texts must already be escaped for single quotes; this function adds the
// surrounding quotes and escapes nothing. Errors go to /dev/null, so unreadable folders do not mix
// with the rows.
std::string build_remote_search_command(const RemoteSearchQuery& query, std::string_view quoted_query,
                                        std::string_view quoted_base, std::uint64_t max_depth,
                                        std::uint64_t max_results) {
  if (query.is_content()) {
    // grep's -m limits the matches per file, so head is still needed for the total. -e keeps a
    // query that starts with a dash from being read as an option, and -- does the same for the
    // path. The -n output, path:line:text, is the form parse_search_output takes apart.
    return fmt::format(
        "grep -rnI {} --exclude-dir=.git --exclude-dir=node_modules --exclude-dir=dist --exclude-dir=build "
        "--exclude-dir=vendor --exclude-dir=.vscode --exclude-dir=.idea -m {} -e '{}' -- '{}' 2>/dev/null | head -n {}",
        query.case_sensitive ? "" : "-i", max_results, quoted_query, quoted_base, max_results);
  }
  // A query with a wildcard must match the whole name as written, any other matches anywhere in
  // it: "log" becomes "*log*", while "*.log" stays as it is and finds names ending in ".log".
  const bool wildcard = quoted_query.find_first_of("*?") != std::string_view::npos;
  const std::string pattern = wildcard ? std::string(quoted_query) : fmt::format("*{}*", quoted_query);
  // The pruned folders are neither entered nor printed, because -print belongs to the branch after
  // -o alone. The parentheses keep -prune applied to all five paths.
  return fmt::format(
      "find '{}' -maxdepth {} \\( -path '*/.git' -o -path '*/node_modules' -o -path '*/dist' -o -path '*/build' -o "
      "-path '*/vendor' \\) -prune -o {} '{}' -print 2>/dev/null | head -n {}",
      quoted_base, max_depth, query.case_sensitive ? "-name" : "-iname", pattern, max_results);
}

// Reads one row per line and stops at the limit. Content rows come from grep's path:line:text,
// name rows from find's bare paths.
std::vector<RemoteSearchResultItem> parse_search_output(std::string_view output, bool content,
                                                        std::uint64_t max_results) {
  std::vector<RemoteSearchResultItem> rows;
  while (!output.empty() && rows.size() < max_results) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line may lack its line break; it is still parsed, and the emptied view ends the
    // loop.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty()) continue;
    if (!content) {
      // A bare path does not tell a file from a folder, so is_dir stays false and the size empty
      // for these rows.
      rows.push_back({std::string(line), after_last_slash(line), std::nullopt, std::nullopt, false, std::nullopt});
      continue;
    }
    const auto first = line.find(':');
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    // With fewer than two colons the line is not a match row, such as grep's note about a binary
    // file, and is dropped.
    if (second == std::string_view::npos) continue;
    const std::string_view path = line.substr(0, first);
    rows.push_back({std::string(path), after_last_slash(path),
                    parse_decimal_u64(line.substr(first + 1, second - first - 1)),
                    std::string(trim_white_space(line.substr(second + 1))), false, std::nullopt});
  }
  return rows;
}

std::vector<RemoteSearchResultItem> search_remote(state::AppState& state, const RemoteSearchQuery& query) {
  const EffectiveSearch effective = effective_search(query);
  // A blank query gives no rows before the session is looked up, so it raises no error for a
  // session that is not connected.
  if (trim_white_space(query.query).empty()) return {};
  // Clears the cancel mark when the search ends, by return or by exception, so that a later search
  // with the same id does not start out cancelled.
  struct ClearOnExit {
    state::AppState& state;
    const std::optional<std::string>& id;
    ~ClearOnExit() {
      if (id) state.clear_cancelled_search(*id);
    }
  } clear{state, query.search_id};
  return run_search(state, query, effective);
}

}  // namespace brinvale::search

namespace brinvale::app {

// Takes the query as an array of its eight values in field order or as an object with named
// fields. Both forms first fill one table of pointers, from which the values are then decoded in
// the same way.
search::RemoteSearchQuery ArgDecoder<search::RemoteSearchQuery>::decode(const nlohmann::json& v,
                                                                        const DecodeContext& context) {
  static constexpr std::string_view kFields[] = {"search_id",      "session_id", "base_path", "query",
                                                 "search_type",    "case_sensitive", "max_depth", "max_results"};
  constexpr std::size_t kCount = std::size(kFields);
  // The pointers look into v and own nothing; null marks a field that was not given.
  const nlohmann::json* given[kCount] = {};
  if (v.is_array()) {
    // The array form has no way to leave a field out, so an optional value is passed there as
    // null.
    if (v.size() != kCount) {
      throw DecodeError(fmt::format("invalid length {}, expected struct RemoteSearchQuery with 8 elements", v.size()));
    }
    for (std::size_t i = 0; i < kCount; ++i) given[i] = &v[i];
  } else if (v.is_object()) {
    context.refuse_repeated(v, {kFields[0], kFields[1], kFields[2], kFields[3], kFields[4], kFields[5], kFields[6],
                                kFields[7]});
    for (std::size_t i = 0; i < kCount; ++i) {
      if (auto it = v.find(kFields[i]); it != v.end()) given[i] = &*it;
    }
    // Positions 1 to 5, session_id to case_sensitive, are required; search_id and the two limits
    // may be missing. The first gap in this order is the one reported.
    for (std::size_t i = 1; i <= 5; ++i) {
      if (given[i] == nullptr) throw DecodeError(fmt::format("missing field `{}`", kFields[i]));
    }
  } else {
    // Has to leave by exception: the decoding below dereferences the required pointers, which are
    // all null in this branch.
    throw_invalid_type(v, "struct RemoteSearchQuery");
  }
  // An absent field and an explicit null both mean no value; anything else must decode as the
  // field's type.
  const auto optional_text = [](const nlohmann::json* value) -> std::optional<std::string> {
    if (value == nullptr || value->is_null()) return std::nullopt;
    return ArgDecoder<std::string>::decode(*value);
  };
  const auto optional_number = [](const nlohmann::json* value) -> std::optional<std::uint64_t> {
    if (value == nullptr || value->is_null()) return std::nullopt;
    return ArgDecoder<std::uint64_t>::decode(*value);
  };
  search::RemoteSearchQuery query;
  // Fields are decoded in table order, so of several bad values the first one in that order raises
  // the error.
  query.search_id = optional_text(given[0]);
  query.session_id = ArgDecoder<std::string>::decode(*given[1]);
  query.base_path = ArgDecoder<std::string>::decode(*given[2]);
  query.query = ArgDecoder<std::string>::decode(*given[3]);
  query.search_type = ArgDecoder<std::string>::decode(*given[4]);
  query.case_sensitive = ArgDecoder<bool>::decode(*given[5]);
  query.max_depth = optional_number(given[6]);
  query.max_results = optional_number(given[7]);
  return query;
}

}  // namespace brinvale::app

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fs/remote_fs.h"
#include "app/json.h"

// Git status for the panes' badges and the branch beside the path bar, locally and on the
// server. Every failure is the empty status: the panes then show no badges.
namespace brinvale::tools {

struct GitRepoStatus {
  bool is_repo = false;
  std::optional<std::string> root;
  std::optional<std::string> branch;
  std::map<std::string, std::string> files;  // key -> "untracked", "modified", ...

  bool operator==(const GitRepoStatus&) const = default;
};

template <typename Json>
void to_json(Json& json, const GitRepoStatus& status) {
  json = Json::object();
  json["is_repo"] = status.is_repo;
  json["root"] = app::value_or_null<Json>(status.root);
  json["branch"] = app::value_or_null<Json>(status.branch);
  // In one go from the sorted map: an ordered object finds a key by walking its members.
  json["files"] = typename Json::object_t(status.files.begin(), status.files.end());
}

// The keys and statuses of `git status --porcelain=v1` output: each file under its path
// relative to the root, under root/path when the root is known, and under its bare name
// (the first file listed with that name keeps it). Names git quoted are read back to the
// file's own name.
std::map<std::string, std::string> parse_git_status_porcelain(std::string_view output, std::string_view root);

// The status of the repository holding a local file or folder. Git runs with optional
// locks off, no file-system monitor, no content filters, no terminal prompt and a time
// limit, so listing a folder never runs a repository's configured programs or leaves git
// waiting.
GitRepoStatus get_local_git_status(std::string_view path);

// The command line that asks the server's git about a remote folder, and the status read
// from what it printed (possibly cut short by the time limit). No command for a path
// holding a NUL byte, which no shell word can carry.
std::optional<std::string> remote_git_status_command(std::string_view path);
GitRepoStatus parse_remote_git_output(std::string_view output);
// The status of the repository at `path` on the server, by the session's shell within 4 s
// (standard output alone, and whatever of it arrived before the limit: a status cut short
// still gives its entries). A session without a shell, a path holding NUL or a command that
// cannot run give the empty status.
GitRepoStatus get_remote_git_status(fs::RemoteFs& fs, std::string_view path);

}  // namespace brinvale::tools

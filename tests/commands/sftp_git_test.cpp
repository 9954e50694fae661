// Git status through the bridge: a fixture repository with every kind of change, read by
// the local git and by the server's git over the SSH session.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/remote_bridge.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::RemoteBridge;
using testing::run_checked;
using testing::TempDir;

void git(const stdfs::path& repo, std::vector<std::string> args) {
  std::vector<std::string> argv = {
      "/usr/bin/git", "-c", "user.name=Fixture", "-c", "user.email=fixture@invalid", "-c", "safe.directory=*"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_checked(argv, repo);
}

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A repository on branch "main" with a modified file, an untracked name with a blank, a
// rename, a staged new file, a deleted file and a modified file one folder down.
stdfs::path make_repo(const stdfs::path& at) {
  const stdfs::path repo = at / "repo";
  stdfs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  for (const char* name : {"mod.txt", "old.txt", "gone.txt", "sub/deep.txt"}) write(repo / name, name);
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "first"});
  write(repo / "mod.txt", "changed");
  write(repo / "sub/deep.txt", "changed");
  write(repo / "with blank.txt", "new");
  git(repo, {"mv", "old.txt", "new.txt"});
  write(repo / "added.txt", "added");
  git(repo, {"add", "added.txt"});
  stdfs::remove(repo / "gone.txt");
  return repo;
}

json expected_files(const std::string& root) {
  const std::map<std::string, std::string> changes = {
      {"mod.txt", "modified"}, {"sub/deep.txt", "modified"}, {"with blank.txt", "untracked"},
      {"new.txt", "renamed"},  {"added.txt", "staged"},      {"gone.txt", "deleted"},
  };
  json files = json::object();
  for (const auto& [path, status] : changes) {
    files[path] = status;
    files[root + "/" + path] = status;
    files[stdfs::path(path).filename().string()] = status;
  }
  return files;
}

const json kEmpty = {{"ok", {{"is_repo", false}, {"root", nullptr}, {"branch", nullptr}, {"files", json::object()}}}};

std::string short_head(const stdfs::path& repo) {
  auto out = run_checked({"/usr/bin/git", "rev-parse", "--short", "HEAD"}, repo).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(GitStatusCommands, LocalRepository) {
  TempDir dir("git-local");
  const stdfs::path repo = make_repo(stdfs::canonical(dir.path()));
  TempDir home("git-home");
  testing::BridgeProcess bridge(home.path());
  const json status = {{"is_repo", true}, {"root", repo.string()}, {"branch", "main"}, {"files", expected_files(repo)}};
  // A folder of the repository and a file inside it answer the same status.
  EXPECT_EQ(bridge.call(1, "sftp_get_git_status", {{"path", (repo / "sub").string()}}),
            json({{"id", 1}, {"ok", status}}));
  EXPECT_EQ(bridge.call(2, "sftp_get_git_status", {{"path", (repo / "mod.txt").string()}}),
            json({{"id", 2}, {"ok", status}}));
  // Outside any repository and for a missing path: the empty status.
  auto outside = bridge.call(3, "sftp_get_git_status", {{"path", dir.path().string()}});
  outside.erase("id");
  EXPECT_EQ(outside, kEmpty);
  auto missing = bridge.call(4, "sftp_get_git_status", {{"path", (dir.path() / "nope").string()}});
  missing.erase("id");
  EXPECT_EQ(missing, kEmpty);

  git(repo, {"checkout", "-q", "--detach"});
  const auto detached = bridge.call(5, "sftp_get_git_status", {{"path", repo.string()}});
  EXPECT_EQ(detached["ok"]["branch"], short_head(repo)) << detached;
  EXPECT_EQ(detached["ok"]["files"], expected_files(repo));
}

TEST(GitStatusCommands, LocalGitRunsNoProgramOfTheRepository) {
  // A repository's configuration may name a file-system monitor; listing must not start it.
  TempDir dir("git-fsmonitor");
  const stdfs::path repo = make_repo(stdfs::canonical(dir.path()));
  const stdfs::path marker = dir.path() / "monitor-ran";
  write(repo / "monitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  stdfs::permissions(repo / "monitor.sh", stdfs::perms::owner_all);
  git(repo, {"config", "core.fsmonitor", (repo / "monitor.sh").string()});
  TempDir home("git-home");
  testing::BridgeProcess bridge(home.path());
  const auto answer = bridge.call(1, "sftp_get_git_status", {{"path", repo.string()}});
  EXPECT_EQ(answer["ok"]["is_repo"], true) << answer;
  EXPECT_FALSE(stdfs::exists(marker));
}

TEST(GitStatusCommands, LocalGitRunsNoFilterOfTheRepository) {
  // A repository's configuration may name content filters, which status would run on files
  // whose times changed; listing must start none of them and still give the status.
  for (const char* key : {"clean", "process"}) {
    SCOPED_TRACE(key);
    TempDir dir("git-filter");
    const stdfs::path repo = make_repo(stdfs::canonical(dir.path()));
    const stdfs::path marker = dir.path() / "filter-ran";
    const std::string program = "touch '" + marker.string() + "'; cat";
    write(repo / ".git" / "info" / "attributes", "* filter=odd.name\n");
    git(repo, {"config", std::string("filter.odd.name.") + key, program});
    git(repo, {"config", "filter.odd.name.required", "true"});
    // Same content, new times: status compares these through the filter.
    for (const char* name : {"new.txt", "added.txt"}) {
      stdfs::last_write_time(repo / name, stdfs::file_time_type::clock::now() + std::chrono::hours(24));
    }
    TempDir home("git-home");
    testing::BridgeProcess bridge(home.path());
    const auto answer = bridge.call(1, "sftp_get_git_status", {{"path", repo.string()}});
    EXPECT_EQ(answer["ok"]["files"], expected_files(repo)) << answer;
    EXPECT_FALSE(stdfs::exists(marker));
  }
}

TEST(GitStatusCommands, LocalGitRunsNoFilterOfASubmodule) {
  // Status looks into a checked-out submodule with the submodule's own configuration.
  TempDir dir("git-submodule");
  const stdfs::path base = stdfs::canonical(dir.path());
  const stdfs::path inner = base / "inner";
  stdfs::create_directories(inner);
  git(inner, {"init", "-q", "-b", "main"});
  write(inner / ".gitattributes", "* filter=own\n");
  write(inner / "f.txt", "f");
  git(inner, {"add", "-A"});
  git(inner, {"commit", "-q", "-m", "inner"});
  const stdfs::path top = base / "top";
  stdfs::create_directories(top);
  git(top, {"init", "-q", "-b", "main"});
  git(top, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
  git(top, {"commit", "-q", "-m", "top"});
  const stdfs::path marker = base / "filter-ran";
  git(top / "sub", {"config", "filter.own.clean", "touch '" + marker.string() + "'; cat"});
  stdfs::last_write_time(top / "sub" / "f.txt", stdfs::file_time_type::clock::now() + std::chrono::hours(24));
  TempDir home("git-home");
  testing::BridgeProcess bridge(home.path());
  const auto answer = bridge.call(1, "sftp_get_git_status", {{"path", top.string()}});
  EXPECT_EQ(answer["ok"]["is_repo"], true) << answer;
  EXPECT_EQ(answer["ok"]["files"], json::object()) << answer;
  EXPECT_FALSE(stdfs::exists(marker));
}

// A repository whose changed files have names git puts in quotes: non-ASCII letters, a tab,
// a line feed, quotes, a backslash and " -> ", one of them renamed; and the keys they must
// give (relative path, then the bare name).
struct QuotedNames {
  stdfs::path repo;
  std::map<std::string, std::string> changes;
};

QuotedNames make_quoted_names_repo(const stdfs::path& at) {
  QuotedNames made{at / "names", {}};
  const stdfs::path& repo = made.repo;
  stdfs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  for (const char* name : {"été.txt", "old name.txt", "back\\slash.txt"}) write(repo / name, name);
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "first"});
  write(repo / "été.txt", "changed");
  write(repo / "back\\slash.txt", "changed");
  git(repo, {"mv", "old name.txt", "nouvé.txt"});
  for (const char* name : {"tab\there.txt", "line\nbreak.txt", "say \"hi\".txt", "x -> y.txt", "dossier/ça.txt"}) {
    write(repo / name, "new");
  }
  made.changes = {
      {"été.txt", "modified"},         {"back\\slash.txt", "modified"}, {"nouvé.txt", "renamed"},
      {"tab\there.txt", "untracked"},  {"line\nbreak.txt", "untracked"}, {"say \"hi\".txt", "untracked"},
      {"x -> y.txt", "untracked"},     {"dossier/ça.txt", "untracked"},
  };
  return made;
}

json keys_of(const QuotedNames& made, const std::string& root) {
  json files = json::object();
  for (const auto& [path, status] : made.changes) {
    files[path] = status;
    files[root + "/" + path] = status;
    files[stdfs::path(path).filename().string()] = status;
  }
  return files;
}

TEST(GitStatusCommands, NamesGitQuotesKeepTheirOwnNames) {
  TempDir dir("git-quoted");
  const auto made = make_quoted_names_repo(stdfs::canonical(dir.path()));
  TempDir home("git-home");
  testing::BridgeProcess bridge(home.path());
  const auto local = bridge.call(1, "sftp_get_git_status", {{"path", made.repo.string()}});
  EXPECT_EQ(local["ok"]["files"], keys_of(made, made.repo.string())) << local;

  if (!testing::ssh_peers_available()) GTEST_SKIP() << "the server's git needs root and OpenSSH";
  testing::give_to_server_user(dir.path());
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  const auto answer =
      remote.call("sftp_get_remote_git_status", {{"sessionId", remote.session()}, {"path", made.repo.string()}});
  EXPECT_EQ(answer["ok"]["files"], keys_of(made, made.repo.string())) << answer;
}

TEST(GitStatusCommands, RootsWithLineBreaksAndUnusualBranchNames) {
  // The root is printed before the branch, one line each: a root with line breaks of its
  // own (one even ending in one, or holding the line that ends the head) must not lend a
  // line to the branch, nor lose its end.
  TempDir dir("git-odd-root");
  const stdfs::path base = stdfs::canonical(dir.path());
  const std::string branch = "é/it's-\"$x\";{y}#%";
  std::vector<stdfs::path> repos;
  for (const char* folder :
       {"x\ny", "ends in a break\n", "two\n\nbreaks", "a\n---BRINVALE_GIT_SEPARATOR---\nb", "ends in a blank "}) {
    const stdfs::path made = make_repo(base / std::to_string(repos.size()));
    repos.push_back(made.parent_path() / folder);
    stdfs::rename(made, repos.back());
    git(repos.back(), {"checkout", "-q", "-b", branch});
  }
  const auto expected = [&](const stdfs::path& repo) {
    return json({{"is_repo", true}, {"root", repo.string()}, {"branch", branch}, {"files", expected_files(repo)}});
  };
  TempDir home("git-home");
  testing::BridgeProcess bridge(home.path());
  int id = 0;
  for (const stdfs::path& repo : repos) {
    const auto answer = bridge.call(++id, "sftp_get_git_status", {{"path", (repo / "sub").string()}});
    EXPECT_EQ(answer, json({{"id", id}, {"ok", expected(repo)}})) << repo;
  }

  if (!testing::ssh_peers_available()) GTEST_SKIP() << "the server's git needs root and OpenSSH";
  testing::give_to_server_user(dir.path());
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  for (const stdfs::path& repo : repos) {
    EXPECT_EQ(remote.call("sftp_get_remote_git_status", {{"sessionId", remote.session()}, {"path", repo.string()}}),
              json({{"ok", expected(repo)}}))
        << repo;
  }
}

TEST(GitStatusCommands, RemoteRepository) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  TempDir dir("git-remote");
  const stdfs::path base = stdfs::canonical(dir.path()) / "it's a $x;y";
  const stdfs::path repo = make_repo(base);
  // The server prints a warning on standard error before every command, as a login script
  // with stty does; it must not be read as the repository's root.
  testing::give_to_server_user(dir.path());
  RemoteBridge remote({testing::noisy_login_config()});
  ASSERT_TRUE(remote.connected());
  const json status = {{"is_repo", true}, {"root", repo.string()}, {"branch", "main"}, {"files", expected_files(repo)}};
  EXPECT_EQ(remote.call("sftp_get_remote_git_status", {{"sessionId", remote.session()}, {"path", repo.string()}}),
            json({{"ok", status}}));
  // No repository, no folder, no session: the empty status.
  for (const auto& [session, path] :
       std::vector<std::pair<std::string, std::string>>{{remote.session(), dir.path().string()},
                                                        {remote.session(), (dir.path() / "nope").string()},
                                                        {"no-such-session", repo.string()}}) {
    EXPECT_EQ(remote.call("sftp_get_remote_git_status", {{"sessionId", session}, {"path", path}}), kEmpty) << path;
  }
  git(repo, {"checkout", "-q", "--detach"});
  testing::give_to_server_user(dir.path());
  const auto detached =
      remote.call("sftp_get_remote_git_status", {{"sessionId", remote.session()}, {"path", repo.string()}});
  EXPECT_EQ(detached["ok"]["is_repo"], true) << detached;
  EXPECT_EQ(detached["ok"]["branch"], nullptr);
  EXPECT_EQ(detached["ok"]["files"], expected_files(repo));
}

}  // namespace
}  // namespace brinvale

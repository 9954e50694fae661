// sftp_search_remote and sftp_cancel_search through the bridge against the real sshd: name
// and content searches run on the server, hostile texts that must stay texts, the limits,
// a cancel that ends a search at once, and a server that runs no commands for the account
// (ForceCommand internal-sftp), where a name search walks the folders over SFTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "commands/remote_bridge.h"
#include "support/trees.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::RemoteBridge;
using testing::TempDir;

json search_query(const std::string& session, const std::string& base, const std::string& text,
                  const std::string& type, bool case_sensitive = false) {
  return {{"search_id", nullptr}, {"session_id", session},     {"base_path", base},  {"query", text},
          {"search_type", type},  {"case_sensitive", case_sensitive}, {"max_depth", nullptr}, {"max_results", nullptr}};
}

std::set<std::string> paths_of(const json& rows) {
  std::set<std::string> paths;
  for (const auto& row : rows) paths.insert(row.at("path").get<std::string>());
  return paths;
}

class RemoteSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
    root_ = dir_.path() / "tree";
    testing::write_text(root_ / "app.conf", "a = 1\nneedle here\n");
    testing::write_text(root_ / "etc" / "Nginx.CONF", "server {}\n");
    testing::write_text(root_ / "src" / "main.c", "int x;\n\n  // a needle: in a comment  \nneedle\n");
    testing::write_text(root_ / "node_modules" / "pkg.conf", "needle\n");
    testing::write_text(root_ / ".git" / "config", "needle\n");
    testing::write_text(root_ / "bin.dat", std::string("needle\0\x01\x02", 9));
    testing::give_to_server_user(dir_.path());
  }

  json search(RemoteBridge& remote, json query) { return remote.call("sftp_search_remote", {{"query", query}}); }
  std::string on_server(const stdfs::path& path) const { return path.string(); }

  TempDir dir_{"search"};
  stdfs::path root_;
};

TEST_F(RemoteSearch, NamesAndContentOnTheServer) {
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  const auto& s = remote.session();

  const json names = search(remote, search_query(s, on_server(root_), "conf", "filename"));
  ASSERT_TRUE(names.contains("ok")) << names;
  EXPECT_EQ(paths_of(names["ok"]),
            (std::set<std::string>{(root_ / "app.conf").string(), (root_ / "etc" / "Nginx.CONF").string()}));
  for (const auto& row : names["ok"]) {
    EXPECT_EQ(row.at("is_dir"), false);
    EXPECT_TRUE(row.at("size").is_null());
    EXPECT_TRUE(row.at("line_number").is_null());
  }
  const json cased = search(remote, search_query(s, on_server(root_), "*.CONF", "filename", true));
  EXPECT_EQ(paths_of(cased["ok"]), (std::set<std::string>{(root_ / "etc" / "Nginx.CONF").string()})) << cased;

  const json content = search(remote, search_query(s, on_server(root_), "needle", "content", true));
  ASSERT_TRUE(content.contains("ok")) << content;
  std::set<std::string> found;
  for (const auto& row : content["ok"]) {
    found.insert(row["path"].get<std::string>() + "#" + std::to_string(row["line_number"].get<int>()) + "#" +
                 row["line_content"].get<std::string>());
  }
  EXPECT_EQ(found, (std::set<std::string>{(root_ / "app.conf").string() + "#2#needle here",
                                          (root_ / "src" / "main.c").string() + "#3#// a needle: in a comment",
                                          (root_ / "src" / "main.c").string() + "#4#needle"}));

  // Blank text: nothing, whatever the session; an unknown session: its text.
  EXPECT_EQ(search(remote, search_query("nope", "/", "   ", "filename")), json({{"ok", json::array()}}));
  EXPECT_EQ(search(remote, search_query("nope", "/", "x", "filename")),
            json({{"error", "Session 'nope' not connected"}}));
  // A path that is not there is no "no match".
  const std::string missing = on_server(root_ / "missing");
  for (const char* type : {"filename", "content"}) {
    EXPECT_EQ(search(remote, search_query(s, missing, "x", type)),
              json({{"error", "Search path '" + missing + "' does not exist"}}));
  }
  // The request also comes as the eight values in order.
  const json as_array = search(remote, json::array({nullptr, s, on_server(root_), "main", "filename", false, 3, 10}));
  EXPECT_EQ(paths_of(as_array["ok"]), (std::set<std::string>{(root_ / "src" / "main.c").string()})) << as_array;
  EXPECT_EQ(search(remote, json::object({{"session_id", s}})),
            json({{"error", "invalid args `query` for command `sftp_search_remote`: missing field `base_path`"}}));
}

TEST_F(RemoteSearch, HostileTextsRunNothing) {
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  const stdfs::path victim = dir_.path() / "pwned";
  const std::string v = victim.string();
  const std::string texts[] = {
      "'; touch " + v + "; echo '",  "$(touch " + v + ")",          "`touch " + v + "`",
      "x\ntouch " + v + "\n",         "\"; touch " + v + "; \"",       "'\"$(touch " + v + ")\"'",
      "-exec touch " + v + " ;",     "*' -exec touch " + v + " \\; '",
  };
  for (const auto& text : texts) {
    for (const char* type : {"filename", "content"}) {
      const json by_text = search(remote, search_query(remote.session(), on_server(root_), text, type));
      EXPECT_TRUE(by_text.contains("ok")) << text << " " << by_text;
      // As a path, the text reaches the server unchanged: no such item there.
      const std::string base = on_server(root_) + "/" + text;
      // (The search's own path: trimmed, with backslashes as slashes.)
      std::string effective = base.substr(0, base.find_last_not_of(" \n") + 1);
      std::replace(effective.begin(), effective.end(), '\\', '/');
      EXPECT_EQ(search(remote, search_query(remote.session(), base, "a", type)),
                json({{"error", "Search path '" + effective + "' does not exist"}}))
          << text;
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(victim))) << type << ": " << text;
    }
  }
  // A base that looks like an option is a path ("./-exec"), not taken for one.
  EXPECT_EQ(search(remote, search_query(remote.session(), "-exec", "a", "filename")),
            json({{"error", "Search path '-exec' does not exist"}}));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(victim)));
}

TEST_F(RemoteSearch, LimitsOfRowsAndDepth) {
  const stdfs::path many = dir_.path() / "many";
  stdfs::create_directories(many);
  for (int i = 0; i < 620; ++i) std::ofstream(many / ("hit" + std::to_string(i)));
  // 200 matching lines of 10,000 bytes: 2 MB that the reading stops just past 1 MiB.
  std::string long_lines;
  for (int i = 0; i < 200; ++i) long_lines += "needle" + std::string(9994, 'n') + "\n";
  testing::write_text(dir_.path() / "long" / "lines.txt", long_lines);
  stdfs::path deep = dir_.path() / "deep";
  for (int level = 1; level <= 20; ++level) {
    deep /= "d" + std::to_string(level);
    testing::write_text(deep / "deepfile", "x");
  }
  testing::give_to_server_user(dir_.path());
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  json query = search_query(remote.session(), on_server(many), "hit", "filename");
  EXPECT_EQ(search(remote, query)["ok"].size(), 200u);
  query["max_results"] = 1000;
  EXPECT_EQ(search(remote, query)["ok"].size(), 500u);
  query["max_results"] = 3;
  EXPECT_EQ(search(remote, query)["ok"].size(), 3u);

  const json capped = search(remote, search_query(remote.session(), on_server(dir_.path() / "long"), "needle", "content"));
  ASSERT_TRUE(capped.contains("ok")) << capped.dump().substr(0, 200);
  EXPECT_GT(capped["ok"].size(), 90u);
  EXPECT_LT(capped["ok"].size(), 120u);

  // The deepest file find reaches: depth 15 below the base (40 counts as 15), 5 by default.
  json deep_query = search_query(remote.session(), on_server(dir_.path() / "deep"), "deepfile", "filename");
  EXPECT_EQ(search(remote, deep_query)["ok"].size(), 4u);  // d1..d4: deepfile at depth 2..5
  deep_query["max_depth"] = 40;
  EXPECT_EQ(search(remote, deep_query)["ok"].size(), 14u);  // depth 2..15
}

TEST_F(RemoteSearch, CancelEndsARunningSearchAtOnce) {
  // grep reading a named pipe waits until somebody writes: only the cancel ends this search.
  testing::NamedPipe pipe(dir_.path() / "pipe");
  ASSERT_TRUE(pipe.made());
  testing::give_to_server_user(pipe.path());
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  json query = search_query(remote.session(), pipe.text(), "needle", "content");
  query["search_id"] = "srch-1-abc";
  auto& bridge = remote.process();
  bridge.send({{"id", 900}, {"cmd", "sftp_search_remote"}, {"args", {{"query", query}}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto cancelled_at = std::chrono::steady_clock::now();
  bridge.send({{"id", 901}, {"cmd", "sftp_cancel_search"}, {"args", {{"searchId", "srch-1-abc"}}}});
  json answer;
  bool cancel_answered = false;
  while (answer.is_null()) {
    json message = bridge.read_message(std::chrono::seconds(5));
    if (message.value("id", 0) == 901) {
      EXPECT_EQ(message["ok"], nullptr);
      cancel_answered = true;
    }
    if (message.value("id", 0) == 900) answer = message;
  }
  const auto waited = std::chrono::steady_clock::now() - cancelled_at;
  EXPECT_EQ(answer["ok"], json::array()) << answer;
  EXPECT_LT(waited, std::chrono::milliseconds(150));
  if (!cancel_answered) {
    EXPECT_EQ(bridge.read_message(std::chrono::seconds(5)).value("id", 0), 901);
  }

  // The id left the cancelled set with the answer: the same id searches again.
  json again = search_query(remote.session(), on_server(root_), "main", "filename");
  again["search_id"] = "srch-1-abc";
  EXPECT_EQ(paths_of(search(remote, again)["ok"]), (std::set<std::string>{(root_ / "src" / "main.c").string()}));
  // Cancelled before it starts: it stops at its first look and answers what it has.
  EXPECT_EQ(remote.call("sftp_cancel_search", {{"searchId", "srch-early"}}), json({{"ok", nullptr}}));
  again["search_id"] = "srch-early";
  EXPECT_EQ(search(remote, again), json({{"ok", json::array()}}));
}

// An account that may only use SFTP: every command it sends runs the SFTP server instead, as
// under "ForceCommand internal-sftp". The terminal keeps its shell, since the session ends
// with its shell.
std::string sftp_only_commands_config() {
  return "ForceCommand case \"$SSH_ORIGINAL_COMMAND\" in '') exec bash ;; *) exec /usr/lib/openssh/sftp-server ;; esac";
}

TEST_F(RemoteSearch, WithoutCommandsNamesAreWalkedAndContentFails) {
  RemoteBridge remote({sftp_only_commands_config()});
  ASSERT_TRUE(remote.connected());
  const json names = search(remote, search_query(remote.session(), on_server(root_) + "/", "C", "filename"));
  ASSERT_TRUE(names.contains("ok")) << names;
  // The walk skips .git and node_modules, finds folders too, and gives sizes.
  std::map<std::string, std::pair<bool, std::uint64_t>> rows;
  for (const auto& row : names["ok"]) rows[row["path"]] = {row["is_dir"], row["size"]};
  EXPECT_EQ(rows.count((root_ / "app.conf").string()), 1u);
  EXPECT_EQ(rows[(root_ / "app.conf").string()].second, 18u);
  EXPECT_EQ(rows.count((root_ / "etc" / "Nginx.CONF").string()), 1u);
  EXPECT_EQ(rows.count((root_ / "src").string()), 1u);
  EXPECT_TRUE(rows[(root_ / "src").string()].first);
  EXPECT_EQ(rows.count((root_ / "src" / "main.c").string()), 1u);
  EXPECT_EQ(rows.count((root_ / "etc").string()), 1u);
  EXPECT_EQ(rows.size(), 5u) << names;

  const json content = search(remote, search_query(remote.session(), on_server(root_), "needle", "content"));
  EXPECT_EQ(content, json({{"error", "Failed to exec search: the server did not run the search command"}}));
  const std::string missing = on_server(root_ / "missing");
  EXPECT_EQ(search(remote, search_query(remote.session(), missing, "x", "filename")),
            json({{"error", "Failed to read remote folder '" + missing + "': " + "SFTP status 2 (No such file)"}}));
}

TEST_F(RemoteSearch, WithoutTheToolsNamesAreWalkedAndContentFails) {
  // Commands run, but find and grep are nowhere on the PATH.
  RemoteBridge remote({"ForceCommand case \"$SSH_ORIGINAL_COMMAND\" in '') exec bash ;; *sftp*) exec "
                       "/usr/lib/openssh/sftp-server ;; *) PATH=/nonexistent; eval \"$SSH_ORIGINAL_COMMAND\" ;; esac"});
  ASSERT_TRUE(remote.connected());
  const json names = search(remote, search_query(remote.session(), on_server(root_), "main", "filename"));
  ASSERT_EQ(names["ok"].size(), 1u) << names;
  EXPECT_EQ(names["ok"][0]["size"], stdfs::file_size(root_ / "src" / "main.c")) << "a row of the walk";
  EXPECT_EQ(search(remote, search_query(remote.session(), on_server(root_), "needle", "content")),
            json({{"error", "Failed to exec search: grep is not available on the server"}}));
}

}  // namespace
}  // namespace brinvale

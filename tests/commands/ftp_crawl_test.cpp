// The remote crawl of FTP sessions through the bridge: against vsftpd over plain FTP and
// explicit FTPS (TLS session reuse required) for a large tree listed on several connections;
// against the tests' scripted server for hostile listings, unlistable folders, the server's
// root, a login limit, lost connections and cancellation.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/scripted_ftp_fixture.h"
#include "commands/transfer_fixture.h"
#include "support/ftp_peers.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::PeerKind;

constexpr int kTopFolders = 100;
constexpr int kSubFolders = 9;      // in each top folder: 1,000 folders below the selected one
constexpr int kFilesPerFolder = 10; // 10,000 files

std::vector<json> payloads(const testing::TerminalBridge& bridge, const std::string& event) {
  std::vector<json> out;
  for (const auto& e : bridge.events()) {
    if (e["event"] == event) out.push_back(e["payload"]);
  }
  return out;
}

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

class FtpCrawl : public testing::TransferFixture {
 protected:
  // The large tree, made once for the suite: tree/t{i}/s{j}, ten empty files in each folder.
  static void SetUpTestSuite() {
    tree_ = std::make_unique<testing::TempDir>("ftp-crawl-tree");
    stdfs::permissions(tree_->path(), stdfs::perms::all);
    const auto fill = [](const stdfs::path& folder) {
      stdfs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) std::ofstream(folder / ("f" + std::to_string(f)));
    };
    for (int t = 0; t < kTopFolders; ++t) {
      const stdfs::path top = tree_->path() / "tree" / ("t" + std::to_string(t));
      fill(top);
      for (int s = 0; s < kSubFolders; ++s) fill(top / ("s" + std::to_string(s)));
    }
  }
  static void TearDownTestSuite() { tree_.reset(); }

  static std::unique_ptr<testing::TempDir> tree_;
};

std::unique_ptr<testing::TempDir> FtpCrawl::tree_;

INSTANTIATE_TEST_SUITE_P(Peers, FtpCrawl, ::testing::Values(PeerKind::VsftpdPlain, PeerKind::VsftpdTls),
                         testing::PeerName());

TEST_P(FtpCrawl, AThousandFoldersAreListedWholeOnSeveralConnectionsAndStreamedInBatches) {
  const std::string root = on_server(tree_->path() / "tree");
  const std::size_t logins_before = count_of(peer_->vsftpd()->commands(), "USER " + std::string(testing::SshdPeer::kUser));
  const json answer = bridge_->call("sftp_crawl_remote_paths", {{"sessionId", session_},
                                                                 {"paths", {root + "/"}},
                                                                 {"targetLocalDir", "/dl/"},
                                                                 {"crawlId", "big"}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 500);
  const json& found = answer["ok"];
  ASSERT_EQ(found["files"].size(), std::size_t(kFilesPerFolder * kTopFolders * (kSubFolders + 1))) << found["failed"];
  ASSERT_EQ(found["directories"].size(), std::size_t(kTopFolders * (kSubFolders + 1) + 1));
  EXPECT_EQ(found["failed"], json::array());

  // Every file of the disk once, each at its place below the target.
  std::set<std::string> remote_files;
  for (const auto& task : found["files"]) {
    const std::string remote = task["remote_path"];
    ASSERT_EQ(remote.rfind(root + "/", 0), 0u) << remote;
    EXPECT_EQ(task["local_path"], "/dl/tree" + remote.substr(root.size()));
    EXPECT_EQ(task["size"], 0);
    remote_files.insert(remote);
  }
  EXPECT_EQ(remote_files.size(), found["files"].size());
  EXPECT_TRUE(remote_files.count(root + "/t99/s8/f9"));
  EXPECT_EQ(found["directories"][0], json({{"remote_path", root}, {"local_path", "/dl/tree"}, {"dir_name", "tree"}}));

  // The batches add up to the answer, in its order; the last progress event has the totals.
  json streamed = json::array();
  for (const auto& batch : payloads(*bridge_, "sftp:crawl:remote_batch")) {
    EXPECT_EQ(batch["crawl_id"], "big");
    for (const auto& task : batch["files"]) streamed.push_back(task);
    EXPECT_EQ(batch["total_files"], streamed.size());
  }
  EXPECT_EQ(streamed, found["files"]);
  const auto progress = payloads(*bridge_, "sftp:crawl:progress");
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), json({{"scan_type", "download"}, {"files", 0}, {"directories", 0}}));
  EXPECT_EQ(progress.back(), json({{"scan_type", "download"},
                                   {"files", found["files"].size()},
                                   {"directories", found["directories"].size()}}));

  // The folders were listed on connections of the crawl's own, not on the session's one.
  const std::size_t logins = count_of(peer_->vsftpd()->commands(), "USER " + std::string(testing::SshdPeer::kUser));
  EXPECT_GE(logins - logins_before, 2u);
}

// --- The scripted server ------------------------------------------------------------------

constexpr const char* kFile = "-rw-r--r-- 1 u g 3 Jan 01 12:00 ";
constexpr const char* kFolder = "drwxr-xr-x 2 u g 0 Jan 01 12:00 ";

std::string file_line(const std::string& name) { return kFile + name; }
std::string folder_line(const std::string& name) { return kFolder + name; }

class ScriptedFtpCrawl : public testing::ScriptedFtpSessionTest {
 protected:
  json crawl(const std::vector<std::string>& paths) {
    json answer = bridge_->call("sftp_crawl_remote_paths",
                                {{"sessionId", session_}, {"paths", paths}, {"targetLocalDir", target()}});
    answer.erase("id");
    return answer;
  }
  std::string target() const { return (local_.path() / "target").string(); }
  static std::set<std::string> remote_paths(const json& records) {
    std::set<std::string> out;
    for (const auto& record : records) out.insert(record["remote_path"].get<std::string>());
    return out;
  }
};

// Three folders of two files each below /top.
json small_tree() {
  return {{"/top", {folder_line("a"), folder_line("b"), file_line("x")}},
          {"/top/a", {file_line("1"), file_line("2"), folder_line("c")}},
          {"/top/b", {file_line("3")}},
          {"/top/a/c", {file_line("4")}}};
}
const std::set<std::string> kSmallTreeFiles = {"/top/x", "/top/a/1", "/top/a/2", "/top/b/3", "/top/a/c/4"};

TEST_F(ScriptedFtpCrawl, NamesThatWouldLeaveTheirFolderAreLoggedAndNeverBecomeDestinations) {
  open({{"home", "/"},
        {"dirs", {{"/top", {folder_line("sub"), file_line("../x"), file_line("a\\b"), file_line("ok.txt"),
                            folder_line(".."), folder_line(".")}},
                  {"/top/sub", {file_line("../../escape"), file_line("fine")}}}}});
  const json answer = crawl({"/top"});
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(remote_paths(answer["ok"]["files"]), std::set<std::string>({"/top/ok.txt", "/top/sub/fine"}));
  EXPECT_EQ(remote_paths(answer["ok"]["directories"]), std::set<std::string>({"/top", "/top/sub"}));
  for (const auto& task : answer["ok"]["files"]) {
    const stdfs::path local = task["local_path"].get<std::string>();
    EXPECT_EQ(local.lexically_normal().string().rfind(target() + "/top/", 0), 0u) << local;
  }
  // Each refused name is told in the log, at the folder that listed it; "." and ".." are the
  // folder and its parent, nothing is missing for them. The failed list is for folders.
  EXPECT_EQ(answer["ok"]["failed"], json::array());
  const std::string log = read_file(home_.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  for (const char* line : {R"(Refused unsafe name "../x" listed in '/top')", R"(Refused unsafe name "a\\b" listed in '/top')",
                           R"(Refused unsafe name "../../escape" listed in '/top/sub')"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("Refused unsafe name \"..\""), std::string::npos);
  EXPECT_EQ(log.find("Refused unsafe name \".\""), std::string::npos);
  EXPECT_FALSE(stdfs::exists(local_.path() / "x"));
  EXPECT_FALSE(stdfs::exists(local_.path() / "target"));  // a crawl writes nothing
}

TEST_F(ScriptedFtpCrawl, AFolderThatCannotBeListedIsAFailedRowAndTheRestIsWhole) {
  json dirs = small_tree();
  dirs["/top"].push_back(folder_line("locked"));  // listed, but CWD into it is refused
  open({{"home", "/"}, {"dirs", dirs}});
  const json answer = crawl({"/top"});
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(remote_paths(answer["ok"]["files"]), kSmallTreeFiles);
  EXPECT_TRUE(remote_paths(answer["ok"]["directories"]).count("/top/locked"));
  EXPECT_EQ(answer["ok"]["failed"], json::array({{{"source_path", "/top/locked"},
                                                   {"destination_path", target() + "/top/locked"},
                                                   {"dir_name", "locked"},
                                                   {"error", "[550] Failed to change directory."}}}));
}

TEST_F(ScriptedFtpCrawl, TheServersRootChosenAloneIsCrawledAsAFolder) {
  json dirs = small_tree();
  dirs["/"] = {folder_line("top"), file_line("r")};
  open({{"home", "/"}, {"dirs", dirs}});
  for (const char* root : {"/", " // "}) {
    SCOPED_TRACE(root);
    const json answer = crawl({root});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    std::set<std::string> files = kSmallTreeFiles;
    files.insert("/r");
    EXPECT_EQ(remote_paths(answer["ok"]["files"]), files);
    ASSERT_FALSE(answer["ok"]["directories"].empty());
    EXPECT_EQ(answer["ok"]["directories"][0],
              json({{"remote_path", "/"}, {"local_path", target() + "/folder"}, {"dir_name", "folder"}}));
    for (const auto& task : answer["ok"]["files"]) {
      EXPECT_EQ(task["local_path"], target() + "/folder" + task["remote_path"].get<std::string>());
    }
  }
}

TEST_F(ScriptedFtpCrawl, WithTwoLoginsTheCrawlFinishesAndItsConnectionServesTheDownloadsAfter) {
  json dirs = small_tree();
  open({{"home", "/"}, {"dirs", dirs}, {"files", {{"/top/x", "abc"}}}, {"max_logins", 2}, {"delay", {{"LIST", 0.05}}}});
  const json answer = crawl({"/top"});
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(remote_paths(answer["ok"]["files"]), kSmallTreeFiles);
  EXPECT_EQ(answer["ok"]["failed"], json::array());
  const auto seen = server_->commands();
  EXPECT_GE(count_of(seen, "# refused"), 1u);  // the other listers found no place
  EXPECT_EQ(count_of(seen, "USER brinvale"), 2u);
  // The crawl's connection is the session's idle transfer connection now.
  json got = bridge_->call("sftp_download", {{"sessionId", session_}, {"transferId", "after"},
                                             {"remotePath", "/top/x"}, {"localPath", (local_.path() / "x").string()}});
  got.erase("id");
  EXPECT_EQ(got, json({{"ok", nullptr}}));
  EXPECT_EQ(count_of(server_->commands(), "USER brinvale"), 2u);
}

TEST_F(ScriptedFtpCrawl, AFolderWhoseListerLostItsConnectionIsListedAgainElsewhere) {
  struct Case {
    std::string reply;   // to the first LIST, after which the server closes that connection
    bool keep_slot;      // the lost connection keeps its place: no lister can connect again
    std::size_t logins;  // the control connection, the first lister, and its replacement if any
  };
  const std::vector<Case> cases = {
      {"421 Timeout.", false, 3},
      {"421 Timeout.", true, 2},
      {"500 OOPS: vsf_sysutil_bind", false, 3},  // a server that gives the session up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply + (c.keep_slot ? " kept" : ""));
    open({{"home", "/"},
          {"dirs", small_tree()},
          {"max_logins", 2},
          {"fail_once", {{"verb", "LIST"}, {"reply", c.reply}, {"close", true}, {"keep_slot", c.keep_slot}}}});
    const json answer = crawl({"/top"});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(remote_paths(answer["ok"]["files"]), kSmallTreeFiles);
    EXPECT_EQ(answer["ok"]["failed"], json::array());
    EXPECT_EQ(count_of(server_->commands(), "USER brinvale"), c.logins);
    bridge_.reset();
    process_.reset();
  }
}

TEST_F(ScriptedFtpCrawl, CancelAllStopsTheCrawlAndTheLastProgressStillGoesOut) {
  // A long chain of folders, each listing slow: the crawl is still listing when the cancel comes.
  open({{"home", "/"}, {"endless", "/deep"}, {"delay", {{"LIST", 0.05}}}});
  const int call = bridge_->send("sftp_crawl_remote_paths",
                                 {{"sessionId", session_}, {"paths", {"/deep"}}, {"targetLocalDir", target()}});
  ASSERT_TRUE(bridge_->read_until([&] {
    for (const auto& p : payloads(*bridge_, "sftp:crawl:progress")) {
      if (p["directories"].get<int>() >= 3) return true;
    }
    return false;
  }));
  bridge_->call("sftp_cancel_all_transfers", json::object());
  json answer = bridge_->answer(call);
  answer.erase("id");
  EXPECT_EQ(answer, json({{"error", "Download crawl cancelled by user"}}));
  const auto progress = payloads(*bridge_, "sftp:crawl:progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_GE(progress.back()["directories"].get<int>(), 3);
  bridge_->call("sftp_reset_cancel_transfers", json::object());
}

}  // namespace
}  // namespace brinvale

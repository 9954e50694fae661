// A server that lists names no real folder holds ("..", "a/b", "../escape", "") gets no
// request and no destination outside the folder the user chose, in crawls and deletions.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "fs/channel_fs.h"
#include "sftp/fake_server.h"
#include "tree/deletion.h"
#include "tree/remote_crawl.h"

namespace brinvale::tree {
namespace {

using sftp::client::FileAttrs;
using sftp::client::NameEntry;

// Feeds one scripted set of listings, mixing ordinary names with names that would lead elsewhere,
// to a crawl and to a recursive deletion, each over its own fake session. The crawl is judged by
// the tasks it returns, the deletion by the removals the server recorded. Both tests compare
// complete sets, so a lost good entry fails just as an accepted bad one does.
NameEntry entry(const std::string& name, bool folder) {
  return {name, "", FileAttrs::with_permissions(folder ? 0040755U : 0100644U)};
}

sftp::client::testing::FakeServerScript hostile_script() {
  sftp::client::testing::FakeServerScript script;
  script.folders["/srv/data"] = {entry(".", true),        entry("..", true),       entry("a/b", false),
                                 entry("../escape", true), entry("", false),        entry("x\\y", false),
                                 entry("ok.txt", false),   entry("sub", true),      entry("/etc/passwd", false)};
  // A bad name one level down shows that names are also checked in listings below the selected
  // folder.
  script.folders["/srv/data/sub"] = {entry("../../etc", false), entry("fine", false)};
  return script;
}

// Looks for ".." as a whole component: alone, first, in the middle or last. "/a/../b" is caught,
// while "/a/..b" is not.
bool has_dot_dot_component(const std::string& path) {
  return path == ".." || path.starts_with("../") || path.find("/../") != std::string::npos || path.ends_with("/..");
}

TEST(HostileNames, ACrawlKeepsEveryDestinationBelowTheTarget) {
  auto started = sftp::client::SftpSession::start(std::make_unique<sftp::client::testing::FakeServerTransport>(hostile_script()));
  ASSERT_TRUE(started);
  auto remote = fs::channel_testing::remote_fs_of(*started.value());
  RemoteCrawlRequest request{{"/srv/data"}, "/dl", {}, std::nullopt};
  auto result = crawl_remote_paths(remote, request, std::make_shared<std::atomic<bool>>(false),
                                   [](const std::string&, const nlohmann::json&) {});
  std::set<std::string> files;
  for (const auto& task : result.files) {
    files.insert(task.local_path);
    // The remote path is checked apart from the local one, since a cleaned destination could hide
    // a request made through "..".
    EXPECT_FALSE(has_dot_dot_component(task.remote_path)) << task.remote_path;
  }
  EXPECT_EQ(files, (std::set<std::string>{"/dl/data/ok.txt", "/dl/data/sub/fine"}));
  ASSERT_EQ(result.directories.size(), 2u);
  EXPECT_EQ(result.directories[1].local_path, "/dl/data/sub");
  // Refused names are skipped silently and do not count as failed entries.
  EXPECT_TRUE(result.failed.empty());
}

TEST(HostileNames, ADeletionActsOnlyOnEntriesOfTheChosenFolder) {
  auto transport = std::make_unique<sftp::client::testing::FakeServerTransport>(hostile_script());
  // The pointer is taken before the move, because the session then owns the transport; it must not
  // be used once the session is gone.
  auto* server = transport.get();
  auto started = sftp::client::SftpSession::start(std::move(transport));
  ASSERT_TRUE(started);
  auto remote = fs::channel_testing::remote_fs_of(*started.value());
  remove_remote_dir_recursive_with_cancel(remote, "/srv/data", {});
  // A set, because a folder can be recorded twice: one refused attempt before its listing and one
  // after it.
  std::set<std::string> removed;
  for (const std::string& path : server->removals()) {
    EXPECT_TRUE(path == "/srv/data" || path.starts_with("/srv/data/")) << path;
    EXPECT_FALSE(has_dot_dot_component(path)) << path;
    removed.insert(path);
  }
  // A backslash is an ordinary character of a name on the server: that entry is removed.
  EXPECT_EQ(removed, (std::set<std::string>{"/srv/data", "/srv/data/x\\y", "/srv/data/ok.txt", "/srv/data/sub",
                                            "/srv/data/sub/fine"}));
}

}  // namespace
}  // namespace brinvale::tree

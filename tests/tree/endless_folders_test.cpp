// Crawls and deletions against a server whose folders never end (every READDIR answered
// with an empty name list, or with one more name, and never EOF): a folder of empty batches
// is an empty folder, and an endless one can be cancelled, after which the server is asked
// nothing more about it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "fs/channel_fs.h"
#include "sftp/fake_server.h"
#include "tree/deletion.h"
#include "base/operation_error.h"
#include "tree/remote_crawl.h"

namespace brinvale::tree {
namespace {

using namespace std::chrono_literals;
using sftp::client::FileAttrs;
using sftp::client::NameEntry;
using sftp::client::testing::ends_within;
using sftp::client::testing::FakeServerScript;
using sftp::client::testing::FakeSession;
using sftp::client::testing::start_fake_session;
using sftp::client::testing::readdirs_stay_still;

NameEntry entry(const std::string& name, bool folder) {
  return {name, "", FileAttrs::with_permissions(folder ? 0040755U : 0100644U)};
}

// A server with a folder /srv/data holding a file and a sub-folder "deep" of the kind the
// case chooses, and a top-level folder /srv/top of that kind too.
FakeServerScript script_with(bool endless) {
  FakeServerScript script;
  script.folders["/srv/data"] = {entry("a.txt", false), entry("deep", true)};
  auto& odd = endless ? script.endless_folders : script.empty_batch_folders;
  odd = {"/srv/top", "/srv/data/deep"};
  return script;
}

void ignore_events(const std::string&, const nlohmann::json&) {}

// The message of the OperationError `work` throws; empty when it throws none.
template <class Work>
std::string failure_of(Work work) {
  try {
    work();
    return {};
  } catch (const OperationError& e) {
    return e.what();
  }
}

// Sets the flag once 300 ms have passed.
struct LateCancel {
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  std::thread setter{[flag = flag] {
    std::this_thread::sleep_for(300ms);
    flag->store(true);
  }};
  ~LateCancel() { setter.join(); }
  fs::StopTest test() const {
    return [flag = flag] { return flag->load(); };
  }
};

struct Selection {
  const char* name;
  std::string path;
};
const Selection kSelections[] = {{"a top-level folder", "/srv/top"}, {"a folder below the top level", "/srv/data"}};

TEST(EndlessFolderWalks, ACrawlTakesAFolderOfEmptyBatchesForAnEmptyFolder) {
  for (const Selection& s : kSelections) {
    SCOPED_TRACE(s.name);
    FakeSession fake = start_fake_session(script_with(false));
    auto remote = fs::channel_testing::remote_fs_of(*fake.session);
    RemoteCrawlRequest request{{s.path}, "/dl", {}, std::nullopt};
    RemoteCrawlResult result;
    std::string failure;
    EXPECT_TRUE(ends_within(*fake.server, 3s, [&] {
      failure = failure_of([&] {
        result = crawl_remote_paths(remote, request, std::make_shared<std::atomic<bool>>(false), ignore_events);
      });
    }));
    EXPECT_EQ(failure, "");
    std::set<std::string> folders;
    for (const auto& d : result.directories) folders.insert(d.local_path);
    std::set<std::string> files;
    for (const auto& f : result.files) files.insert(f.local_path);
    if (s.path == "/srv/top") {
      EXPECT_EQ(folders, (std::set<std::string>{"/dl/top"}));
      EXPECT_TRUE(files.empty());
    } else {
      EXPECT_EQ(folders, (std::set<std::string>{"/dl/data", "/dl/data/deep"}));
      EXPECT_EQ(files, (std::set<std::string>{"/dl/data/a.txt"}));
    }
    EXPECT_TRUE(result.failed.empty());
    EXPECT_TRUE(readdirs_stay_still(*fake.server));
  }
}

TEST(EndlessFolderWalks, ACrawlOfAnEndlessFolderCanBeCancelled) {
  for (const Selection& s : kSelections) {
    SCOPED_TRACE(s.name);
    FakeSession fake = start_fake_session(script_with(true));
    auto remote = fs::channel_testing::remote_fs_of(*fake.session);
    RemoteCrawlRequest request{{s.path}, "/dl", {}, std::nullopt};
    LateCancel cancel;
    std::string failure;
    EXPECT_TRUE(ends_within(*fake.server, 3s, [&] {
      failure = failure_of([&] { crawl_remote_paths(remote, request, cancel.flag, ignore_events); });
    }));
    EXPECT_EQ(failure, "Download crawl cancelled by user");
    EXPECT_TRUE(readdirs_stay_still(*fake.server));
    EXPECT_TRUE(fake.session->stat("/file"));
  }
}

TEST(EndlessFolderWalks, ADeletionEmptiesAFolderOfEmptyBatchesAndRemovesIt) {
  FakeSession fake = start_fake_session(script_with(false));
  auto remote = fs::channel_testing::remote_fs_of(*fake.session);
  std::string failure;
  EXPECT_TRUE(ends_within(*fake.server, 3s, [&] {
    failure = failure_of([&] { remove_remote_dir_recursive_with_cancel(remote, "/srv/top", {}); });
  }));
  EXPECT_EQ(failure, "");
  // The first RMDIR is refused while the folder is unread; the one after the listing works.
  EXPECT_EQ(fake.server->removals(), (std::vector<std::string>{"/srv/top", "/srv/top"}));
  EXPECT_TRUE(readdirs_stay_still(*fake.server));
}

TEST(EndlessFolderWalks, ADeletionOfAnEndlessFolderCanBeCancelled) {
  FakeSession fake = start_fake_session(script_with(true));
  auto remote = fs::channel_testing::remote_fs_of(*fake.session);
  LateCancel cancel;
  std::string failure;
  EXPECT_TRUE(ends_within(*fake.server, 3s, [&] {
    failure = failure_of([&] { remove_remote_dir_recursive_with_cancel(remote, "/srv/top", cancel.test()); });
  }));
  EXPECT_EQ(failure, kDeletionCancelled);
  EXPECT_TRUE(readdirs_stay_still(*fake.server));
  EXPECT_TRUE(fake.session->stat("/file"));
}

}  // namespace
}  // namespace brinvale::tree

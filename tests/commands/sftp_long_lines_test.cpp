// Commands whose server-side command line would be long, through brinvale-bridge against the
// real sshd: a line past the server's packet limit would make it drop the connection with
// the terminal and every SFTP channel on it. Long batches (archives of thousands of items,
// copies of thousands of paths) still work; a single value too long for any line gets a
// clear error; and the session answers afterwards on its SFTP channel and in its terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/remote_bridge.h"
#include "ssh/terminal_bridge.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace testing;

// `count` files with names of about 70 bytes, some of them named like options, like bsdtar
// operands or with a line break; each holds its own name.
std::vector<std::string> make_items(const stdfs::path& folder, int count) {
  stdfs::create_directories(folder);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = fmt::format("item {:04} with a name long enough to need many bytes of a line.txt", i);
    if (i == 1) name = "-Cq " + name;
    if (i == 2) name = "@eaDir " + name;
    if (i == 3) name = "line\nbreak " + name;
    if (i == 4) name = "--remove-files";
    std::ofstream(folder / name) << name;
    names.push_back(name);
  }
  return names;
}

class LongCommandLines : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
    terminal_ = std::make_unique<ConnectedTerminal>("long-lines-home");
    ASSERT_FALSE(terminal_->id.empty());
    bridge_ = terminal_->bridge.get();
    bridge_->attach(terminal_->id, "term");
    root_ = stdfs::canonical(work_.path());
  }

  // The answer without its id; the session's id is added.
  json call(const std::string& cmd, json args) {
    args["sessionId"] = terminal_->id;
    auto answer = bridge_->call(cmd, args);
    answer.erase("id");
    return answer;
  }

  // The session still serves SFTP requests and its terminal still runs what is typed.
  void expect_session_answers() {
    EXPECT_EQ(call("sftp_ping", json::object()), json({{"ok", true}}));
    const auto listing = call("sftp_list_remote", {{"path", root_.string()}});
    EXPECT_TRUE(listing.contains("ok")) << listing.dump().substr(0, 300);
    const std::string marker = fmt::format("alive-{}", ++checks_);
    bridge_->write(terminal_->id, "echo " + marker + "-$((6*7))\n");
    EXPECT_TRUE(bridge_->read_until([&] { return bridge_->data("term").find(marker + "-42") != std::string::npos; }))
        << "the terminal no longer answers";
  }

  std::unique_ptr<ConnectedTerminal> terminal_;
  TerminalBridge* bridge_ = nullptr;
  TempDir work_{"long-lines"};
  stdfs::path root_;
  int checks_ = 0;
};

TEST_F(LongCommandLines, ArchivesOfThousandsOfItemsArePackedWhole) {
  const stdfs::path folder = root_ / "many";
  const auto names = make_items(folder, 3000);
  std::map<std::string, std::string> expected;
  for (const auto& name : names) expected[name] = name;
  give_to_server_user(root_);
  for (const std::string archive : {"many.tar.gz", "many.zip", "many.tar"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(call("sftp_compress_remote_archive",
                   {{"parentDir", folder.string()}, {"items", names}, {"archiveName", "../" + archive}}),
              json({{"ok", "Archive '../" + archive + "' created successfully"}}));
    expect_session_answers();
    const stdfs::path out = root_ / ("out-" + archive);
    stdfs::create_directories(out);
    // unzip would drop the line break of a name: python's zipfile keeps what is stored.
    const auto unpacked =
        archive.ends_with(".zip")
            ? run_process({"/usr/bin/python3", "-c",
                           "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                           (root_ / archive).string(), out.string()})
            : run_process({"/usr/bin/tar", "-xf", (root_ / archive).string(), "-C", out.string()});
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.out;
    // "@..." and "-C..." items are packed as "./..." (the same names).
    EXPECT_TRUE(tree_of(out) == expected) << tree_of(out).size() << " entries unpacked";
  }
}

TEST_F(LongCommandLines, CopiesOfThousandsOfPathsCopyEveryOne) {
  const auto names = make_items(root_ / "from", 2400);
  stdfs::create_directories(root_ / "into");
  give_to_server_user(root_);
  std::vector<std::string> paths;
  for (const auto& name : names) paths.push_back((root_ / "from" / name).string());
  EXPECT_EQ(call("sftp_copy_remote_paths", {{"paths", paths}, {"targetDir", (root_ / "into").string()}}),
            json({{"ok", nullptr}}));
  EXPECT_TRUE(tree_of(root_ / "into") == tree_of(root_ / "from")) << tree_of(root_ / "into").size() << " copied";
  expect_session_answers();
  // A failing entry among them fails the copy; every other entry is still copied.
  stdfs::remove_all(root_ / "into");
  stdfs::create_directories(root_ / "into");
  give_to_server_user(root_ / "into");
  paths.insert(paths.begin() + 1000, (root_ / "from" / "not-there").string());
  const auto failed = call("sftp_copy_remote_paths", {{"paths", paths}, {"targetDir", (root_ / "into").string()}});
  EXPECT_TRUE(failed.value("error", "").starts_with("Failed to copy remote files: cp: ")) << failed;
  EXPECT_EQ(tree_of(root_ / "into").size(), names.size());
  expect_session_answers();
}

TEST_F(LongCommandLines, ATenMegabytePathGetsAClearErrorAndTheSessionGoesOn) {
  std::ofstream(root_ / "a.txt") << "a";
  stdfs::create_directories(root_ / "into");
  give_to_server_user(root_);
  const std::string huge = root_.string() + "/" + std::string(10u << 20, 'p');
  const auto too_long = [](const json& answer) {
    const std::string text = answer.value("error", "");
    return text.starts_with("Command line too long for the server (") && text.ends_with(" bytes; at most 131071)");
  };
  struct Case {
    std::string cmd;
    json args;
  };
  // Shell-backed commands: the line is refused before it is sent.
  const std::vector<Case> shell_backed = {
      {"sftp_get_remote_dir_size", {{"path", huge}}},
      {"sftp_compress_remote_archive", {{"parentDir", huge}, {"items", {"a"}}, {"archiveName", "a.tar.gz"}}},
      {"sftp_extract_remote_archive", {{"archivePath", huge + ".tar.gz"}, {"targetDir", nullptr}}},
      {"sftp_copy_remote_paths", {{"paths", {(root_ / "a.txt").string(), huge}}, {"targetDir", (root_ / "into").string()}}},
  };
  for (const auto& c : shell_backed) {
    const auto answer = call(c.cmd, c.args);
    EXPECT_TRUE(too_long(answer)) << c.cmd << ": " << answer.dump().substr(0, 300);
    expect_session_answers();
  }
  EXPECT_FALSE(stdfs::exists(root_ / "into" / "a.txt"));  // nothing of the refused copy ran
  // Commands that fall back to SFTP (or answer the empty status), an item list that goes
  // to the packer on standard input, and SFTP requests: an error, and the channel and the
  // session go on.
  const std::vector<Case> others = {
      {"sftp_compress_remote_archive", {{"parentDir", root_.string()}, {"items", {huge}}, {"archiveName", "a.zip"}}},
      {"sftp_get_remote_git_status", {{"path", huge}}},
      {"sftp_calculate_remote_checksum", {{"path", huge}, {"algorithm", "sha256"}}},
      {"sftp_remove_remote_dir", {{"path", huge}, {"useFastRm", true}}},
      {"sftp_list_remote", {{"path", huge}}},
      {"sftp_duplicate_remote_path", {{"path", huge}}},
  };
  for (const auto& c : others) {
    const auto answer = call(c.cmd, c.args);
    if (c.cmd == "sftp_get_remote_git_status") {
      EXPECT_EQ(answer["ok"]["is_repo"], false) << answer.dump().substr(0, 300);
    } else {
      EXPECT_TRUE(answer.contains("error")) << c.cmd << ": " << answer.dump().substr(0, 300);
    }
    expect_session_answers();
  }
}

}  // namespace
}  // namespace brinvale

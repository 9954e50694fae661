// Folder sizes and checksums through the bridge, locally and on the server, against du,
// md5sum and sha256sum run here; and on a server whose PATH lacks the checksum tools and
// whose du has no byte option.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commands/remote_bridge.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::RemoteBridge;
using testing::run_checked;
using testing::run_process;
using testing::TempDir;

std::string first_word(const std::string& text) { return text.substr(0, text.find_first_of(" \t\n")); }

std::uint64_t du(const std::string& option, const stdfs::path& path) {
  return std::stoull(first_word(run_checked({"/usr/bin/du", option, "--", path.string()}).out));
}

// What the local walk adds up: the size of every item below the folder but the folders
// themselves (du also counts each folder's own entry size).
std::uint64_t find_sizes(const stdfs::path& path) {
  const auto out =
      run_checked({"/usr/bin/find", path.string(), "-mindepth", "1", "!", "-type", "d", "-printf", "%s\n"}).out;
  std::uint64_t total = 0;
  for (std::size_t at = 0; at < out.size();) {
    const auto end = out.find('\n', at);
    total += std::stoull(out.substr(at, end - at));
    at = end + 1;
  }
  return total;
}

std::string tool_digest(const std::string& tool, const stdfs::path& path) {
  return first_word(run_checked({"/usr/bin/" + tool, "--", path.string()}).out);
}

// A folder with nested files, a name that needs quoting, a link and an empty folder.
stdfs::path make_tree(const stdfs::path& at) {
  const stdfs::path root = at / "it's a $x;y";
  stdfs::create_directories(root / "sub" / "deeper");
  stdfs::create_directories(root / "empty");
  std::ofstream(root / "a.txt") << "hello";
  std::ofstream(root / "sub" / "b.bin", std::ios::binary) << std::string(70000, '\x01') << std::string("\0\xff", 2);
  std::ofstream(root / "sub" / "deeper" / "-dash") << std::string(5000, 'z');
  stdfs::create_symlink("../a.txt", root / "sub" / "link");
  return root;
}

// The same path as the page might send it: backslashes and blanks around it.
std::string sloppy(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return "  " + text + " ";
}

void expect_sizes_and_digests(RemoteBridge& remote, const stdfs::path& root) {
  const auto& session = remote.session();
  const auto on_server = [&](const stdfs::path& path) { return remote.peer().server_path(path); };
  EXPECT_EQ(remote.call("sftp_get_remote_dir_size", {{"sessionId", session}, {"path", on_server(root)}}),
            json({{"ok", du("-sb", root)}}));
  EXPECT_EQ(remote.call("sftp_get_remote_dir_size", {{"sessionId", session}, {"path", sloppy(on_server(root))}}),
            json({{"ok", du("-sb", root)}}));
  for (const stdfs::path& file : {root / "a.txt", root / "sub" / "b.bin", root / "sub" / "deeper" / "-dash"}) {
    EXPECT_EQ(remote.call("sftp_calculate_remote_checksum",
                          {{"sessionId", session}, {"path", sloppy(on_server(file))}, {"algorithm", "MD5"}}),
              json({{"ok", tool_digest("md5sum", file)}}))
        << file;
    EXPECT_EQ(remote.call("sftp_calculate_remote_checksum",
                          {{"sessionId", session}, {"path", on_server(file)}, {"algorithm", "sha256"}}),
              json({{"ok", tool_digest("sha256sum", file)}}))
        << file;
  }
}

TEST(MeasureCommands, LocalSizesAndDigestsMatchTheTools) {
  TempDir dir("measure-local");
  const stdfs::path root = make_tree(dir.path());
  TempDir home("measure-home");
  testing::BridgeProcess bridge(home.path());
  int id = 0;
  const auto call = [&](const std::string& cmd, const json& args) {
    auto answer = bridge.call(++id, cmd, args);
    answer.erase("id");
    return answer;
  };
  EXPECT_EQ(call("sftp_get_local_dir_size", {{"path", root.string()}}), json({{"ok", find_sizes(root)}}));
  const stdfs::path file = root / "sub" / "b.bin";
  EXPECT_EQ(call("sftp_calculate_local_checksum", {{"path", file.string()}, {"algorithm", "md5"}}),
            json({{"ok", tool_digest("md5sum", file)}}));
  EXPECT_EQ(call("sftp_calculate_local_checksum", {{"path", file.string()}, {"algorithm", "sha256"}}),
            json({{"ok", tool_digest("sha256sum", file)}}));
  const std::string missing = (root / "nope").string();
  EXPECT_EQ(call("sftp_get_local_dir_size", {{"path", missing}}),
            json({{"error", "Path '" + missing + "' does not exist"}}));
  EXPECT_EQ(call("sftp_calculate_local_checksum", {{"path", missing}, {"algorithm", "md5"}}),
            json({{"error", "File '" + missing + "' does not exist"}}));
}

using RemoteMeasureCommands = ::testing::TestWithParam<testing::PeerKind>;

TEST_P(RemoteMeasureCommands, RemoteSizesAndDigestsMatchTheTools) {
  const std::string unavailable = testing::peer_unavailable(GetParam());
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TempDir dir("measure-remote");
  const stdfs::path root = make_tree(dir.path());
  testing::give_to_server_user(dir.path());
  // Noise of the login on standard error is neither a size nor a digest.
  RemoteBridge remote(GetParam(), {{testing::noisy_login_config()}, {}});
  ASSERT_TRUE(remote.connected());
  expect_sizes_and_digests(remote, root);
  for (const char* cmd : {"sftp_get_remote_dir_size", "sftp_calculate_remote_checksum"}) {
    const auto answer = remote.call(
        cmd, {{"sessionId", "no-such-session"}, {"path", remote.peer().server_path(root)}, {"algorithm", "md5"}});
    EXPECT_EQ(answer, json({{"error", std::string(cmd) == "sftp_get_remote_dir_size"
                                          ? "Failed to calculate remote directory size"
                                          : "Failed to calculate remote file checksum"}}));
  }
  const std::string missing = remote.peer().server_path(root / "nope");
  EXPECT_EQ(remote.call("sftp_get_remote_dir_size", {{"sessionId", remote.session()}, {"path", missing}}),
            json({{"error", "Failed to calculate remote directory size"}}));
  const auto no_file = remote.call("sftp_calculate_remote_checksum",
                                   {{"sessionId", remote.session()}, {"path", missing}, {"algorithm", "md5"}});
  EXPECT_EQ(no_file["error"].get<std::string>().rfind("Failed to open remote file '" + missing + "': ", 0), 0u)
      << no_file;
}

INSTANTIATE_TEST_SUITE_P(Peers, RemoteMeasureCommands, ::testing::Values(testing::PeerKind::Sshd), testing::PeerName());

// An SSH server's own tools: what it does when they are missing or lack an option.
TEST(MeasureCommands, ServerWithoutChecksumToolsOrByteSizes) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  // The server's PATH holds awk and a du that, like some systems' du, has no byte option.
  TempDir bin("measure-bin");
  stdfs::create_symlink("/usr/bin/awk", bin.path() / "awk");
  std::ofstream(bin.path() / "du") << "#!/bin/sh\n[ \"$1\" = -sb ] && { echo 'du: invalid option -- b' >&2; exit 1; }\n"
                                      "exec /usr/bin/du \"$@\"\n";
  stdfs::permissions(bin.path(), stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                  stdfs::perms::others_read | stdfs::perms::others_exec);
  stdfs::permissions(bin.path() / "du", stdfs::perms::owner_all | stdfs::perms::others_read | stdfs::perms::others_exec);
  TempDir dir("measure-fallback");
  const stdfs::path root = make_tree(dir.path());
  // Past 2 GiB of disk use, the fallback's product no longer fits awk's default number format.
  const stdfs::path big = root / "sub" / "big";
  const bool have_big =
      run_process({"/usr/bin/fallocate", "-l", std::to_string((2ull << 30) + (1u << 20)), big.string()}).exit_code == 0;
  testing::give_to_server_user(dir.path());
  RemoteBridge remote({"SetEnv PATH=" + bin.path().string()});
  ASSERT_TRUE(remote.connected());
  EXPECT_EQ(remote.call("sftp_get_remote_dir_size", {{"sessionId", remote.session()}, {"path", root.string()}}),
            json({{"ok", du("-sk", root) * 1024}}));
  if (have_big) {
    EXPECT_GT(du("-sk", root) * 1024, 2ull << 30);
  }
  stdfs::remove(big);
  for (const stdfs::path& file : {root / "a.txt", root / "sub" / "b.bin"}) {
    for (const char* algorithm : {"md5", "sha256"}) {
      EXPECT_EQ(remote.call("sftp_calculate_remote_checksum",
                            {{"sessionId", remote.session()}, {"path", file.string()}, {"algorithm", algorithm}}),
                json({{"ok", tool_digest(std::string(algorithm) + "sum", file)}}))
          << file << " " << algorithm;
    }
  }
}

}  // namespace
}  // namespace brinvale

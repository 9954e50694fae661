// Two items of one folder whose names read alike once the name that is not valid UTF-8 is
// shown as lossy text ("bad\xff" and "bad\xef\xbf\xbd" both list as "bad\uFFFD"): every
// command that would change one of them refuses the shared path, and both items stay as they
// were. Through brinvale-bridge, against every kind of test server and on the local disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "commands/remote_bridge.h"
#include "commands/transfer_fixture.h"
#include "support/peer_capabilities.h"
#include "support/trees.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using namespace testing;

// "\xef\xbf\xbd" is U+FFFD, the text a malformed byte such as "\xff" is shown as.
constexpr const char* kShown = "\xEF\xBF\xBD";

// Builds the whole expected answer, not only a message prefix, so an extra key in the reply fails
// the comparison too. The path is quoted exactly as the caller gave it, including a trailing
// slash.
json ambiguous(const std::string& given) {
  return {{"error", "'" + given + "' is ambiguous: a name in its folder is not valid UTF-8"}};
}

// Reads the item itself without following a link. A failed lstat gives 0, which matches neither
// 0644 nor 0664, so a file that has vanished also fails the mode checks.
mode_t mode_of(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// In `folder`: files "bad\xff" (its own bytes, mode 0644) and "bad\uFFFD" (0664), folders
// "dir\xff" and "dir\uFFFD" holding one file each, and "lone\xff" with no twin.
void make_twins(const stdfs::path& folder) {
  write_text(folder / "bad\xff", "malformed");
  write_text(folder / (std::string("bad") + kShown), "valid");
  // The two modes differ from each other and from the 0600 and 0700 that the permission calls ask
  // for, so a change that reached either twin shows. Setting them explicitly also makes them
  // independent of the umask.
  stdfs::permissions(folder / "bad\xff", static_cast<stdfs::perms>(0644));
  stdfs::permissions(folder / (std::string("bad") + kShown), static_cast<stdfs::perms>(0664));
  // Nothing else creates the two "dir" folders, so this relies on write_text making missing
  // parents.
  write_text(folder / "dir\xff" / "in.txt", "malformed dir");
  write_text(folder / (std::string("dir") + kShown) / "in.txt", "valid dir");
  write_text(folder / "lone\xff", "lone");
}

// The twins as they were made, and their modes.
void expect_twins_intact(const stdfs::path& folder, const std::string& after) {
  // `after` names the command that has just run, so a failure in the loop tells which call did the
  // damage. Content is compared for both twins because a command could pick either one.
  EXPECT_EQ(file_contents(folder / "bad\xff"), "malformed") << after;
  EXPECT_EQ(file_contents(folder / (std::string("bad") + kShown)), "valid") << after;
  // The mask drops the file type bits that st_mode also carries: a regular file's 0100644 becomes
  // 0644.
  EXPECT_EQ(mode_of(folder / "bad\xff") & 07777, 0644u) << after;
  EXPECT_EQ(mode_of(folder / (std::string("bad") + kShown)) & 07777, 0664u) << after;
  EXPECT_EQ(file_contents(folder / "dir\xff" / "in.txt"), "malformed dir") << after;
  EXPECT_EQ(file_contents(folder / (std::string("dir") + kShown) / "in.txt"), "valid dir") << after;
}

using Call = std::pair<std::string, json>;

class RemoteAmbiguousNames : public TransferFixture {
 protected:
  // Takes the arguments by value because it may add to them, and drops the reply's id so that the
  // rest can be compared as a whole.
  json answer(const std::string& cmd, json args) {
    // The remote-to-remote command names its sessions as srcSessionId and destSessionId, so it
    // gets no sessionId. Any other call gets the fixture's session unless it brings its own.
    if (!args.contains("sessionId") && cmd != "sftp_transfer_remote_to_remote") args["sessionId"] = session_;
    return without_id(bridge_->call(cmd, args));
  }
  // The path as the server sees it. For "bad" it is both the real path of the valid twin and the
  // displayed path of the malformed one, which is what makes it ambiguous.
  std::string shown(const std::string& stem) const { return on_server(remote(stem + kShown)); }
};

INSTANTIATE_TEST_SUITE_P(Peers, RemoteAmbiguousNames,
                         ::testing::ValuesIn(testing::all_peers()),
                         testing::PeerName());

TEST_P(RemoteAmbiguousNames, ChangingCommandsRefuseANameTwoItemsShareAndBothStay) {
  if (testing::lacks(GetParam(), testing::Capability::RawNames)) return;
  make_twins(remote_.path());
  write_text(remote("src.txt"), "source");
  stdfs::create_directories(remote("into"));
  // Ownership is handed over only after the twins, the source file and the target folder exist.
  give_to_server_user(remote_.path());
  // The same twins on the local disk serve the download case, where the shared name is the
  // destination.
  make_twins(local_.path());

  // Both twins list under one name and one path.
  auto listing = answer("sftp_list_remote", {{"path", on_server(remote_.path())}});
  // The second element of "ok" holds the entries. Both twins have to be listed under the shared
  // name before the refusals below mean anything, hence the ASSERT on the count.
  int listed_as_bad = 0;
  for (const auto& entry : listing["ok"][1]) {
    if (entry["name"] == std::string("bad") + kShown) {
      EXPECT_EQ(entry["path"], shown("bad"));
      ++listed_as_bad;
    }
  }
  ASSERT_EQ(listed_as_bad, 2) << listing;

  // The other arguments are chosen so that nothing else should stop the call: the source exists,
  // the target folder exists and overwrite is true. One folder path ends in a slash to show that
  // the check still recognises the name.
  const std::vector<Call> calls = {
      {"sftp_remove_remote_file", {{"path", shown("bad")}}},
      {"sftp_remove_remote_dir", {{"path", shown("dir")}}},
      {"sftp_remove_remote_dir", {{"path", shown("dir") + "/"}, {"useFastRm", true}}},
      {"sftp_rename_remote", {{"oldPath", shown("bad")}, {"newPath", on_server(remote("renamed"))}}},
      {"sftp_move_remote_paths", {{"paths", {shown("bad")}}, {"targetDir", on_server(remote("into"))}}},
      {"sftp_set_permissions", {{"path", shown("bad")}, {"permissions", 0600}, {"recursive", false}}},
      {"sftp_set_permissions", {{"path", shown("dir")}, {"permissions", 0700}, {"recursive", true}}},
      {"sftp_write_file_text", {{"path", shown("bad")}, {"content", "over"}}},
      {"sftp_create_remote_file", {{"path", shown("bad")}, {"overwrite", true}}},
      {"sftp_upload", {{"transferId", "up"}, {"localPath", remote("src.txt").string()}, {"remotePath", shown("bad")}}},
      {"sftp_transfer_remote_to_remote",
       {{"srcSessionId", session_}, {"destSessionId", session_}, {"transferId", "r2r"},
        {"srcPath", on_server(remote("src.txt"))}, {"destPath", shown("bad")}}},
  };
  for (const auto& [cmd, args] : calls) {
    // Picks the argument the error must quote. The transfer between sessions has to match
    // destPath, since its srcPath is not ambiguous, and only the upload falls through to
    // remotePath, its localPath being the plain source file.
    const std::string given = args.contains("path")      ? args["path"].get<std::string>()
                              : args.contains("oldPath") ? args["oldPath"].get<std::string>()
                              : args.contains("paths")   ? args["paths"][0].get<std::string>()
                              : args.contains("destPath") ? args["destPath"].get<std::string>()
                                                          : args["remotePath"].get<std::string>();
    EXPECT_EQ(answer(cmd, args), ambiguous(given)) << cmd << " " << args;
    // Checked after each call and not once at the end, because a later command could hide what an
    // earlier one did.
    expect_twins_intact(remote_.path(), cmd);
  }
  // The download's destination on the local disk.
  const std::string local_shown = local(std::string("bad") + kShown).string();
  EXPECT_EQ(answer("sftp_download",
                   {{"transferId", "dl"}, {"remotePath", on_server(remote("src.txt"))}, {"localPath", local_shown}}),
            ambiguous(local_shown));
  expect_twins_intact(local_.path(), "sftp_download");
  // The twins being intact does not show that no copy was made, so the destinations of the rename
  // and the move are checked as well.
  EXPECT_FALSE(stdfs::exists(remote("renamed")));
  EXPECT_TRUE(stdfs::is_empty(remote("into")));

  // A malformed name with no twin is not found under its shown text, as before; a valid
  // name holding U+FFFD with no twin is removed like any other.
  auto lone = answer("sftp_remove_remote_file", {{"path", shown("lone")}});
  // Only the start is compared, as the text after it may differ between servers.
  EXPECT_TRUE(lone.value("error", "").starts_with(testing::expected(GetParam(), "file removal refused", shown("lone"))))
      << lone;
  // The displayed text must not be mapped back to the malformed name, even when only one item
  // could be meant.
  EXPECT_EQ(file_contents(remote("lone\xff")), "lone");
  write_text(remote(std::string("solo") + kShown), "solo");
  give_to_server_user(remote(std::string("solo") + kShown));
  EXPECT_EQ(answer("sftp_remove_remote_file", {{"path", shown("solo")}}), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(remote(std::string("solo") + kShown)));
}

// The same checks for the local commands, which need no session, so the fixture only starts a
// bridge and makes its own folders.
class LocalAmbiguousNames : public ::testing::Test {
 protected:
  json answer(const std::string& cmd, const json& args) {
    auto reply = bridge_.call(++id_, cmd, args);
    reply.erase("id");
    return reply;
  }
  std::string shown(const std::string& stem) const { return (dir_.path() / (stem + kShown)).string(); }

  TempDir dir_{"ambiguous-local"};
  // Declared before bridge_, whose constructor takes this path. Members are destroyed in reverse
  // order, so the bridge goes before the folder it uses as its home.
  TempDir home_{"ambiguous-local-home"};
  BridgeProcess bridge_{home_.path()};
  int id_ = 0;
};

TEST_F(LocalAmbiguousNames, ChangingCommandsRefuseANameTwoItemsShareAndBothStay) {
  make_twins(dir_.path());
  stdfs::create_directories(dir_.path() / "into");
  auto listing = answer("sftp_list_local", {{"dirPath", dir_.path().string()}});
  int listed_as_bad = 0;
  // Counts the entries under the shared name. The comparison binds tighter than the conditional,
  // so each match adds 1.
  for (const auto& entry : listing["ok"][1]) listed_as_bad += entry["name"] == std::string("bad") + kShown ? 1 : 0;
  ASSERT_EQ(listed_as_bad, 2) << listing;

  const std::vector<Call> calls = {
      {"sftp_remove_local", {{"path", shown("bad")}}},
      {"sftp_remove_local", {{"path", shown("dir") + "/"}}},
      {"sftp_rename_local", {{"oldPath", shown("bad")}, {"newPath", (dir_.path() / "renamed").string()}}},
      {"sftp_move_local_paths", {{"paths", {shown("dir")}}, {"targetDir", (dir_.path() / "into").string()}}},
      {"sftp_write_local_file_text", {{"path", shown("bad")}, {"content", "over"}}},
      {"sftp_create_local_file", {{"path", shown("bad")}, {"overwrite", true}}},
  };
  for (const auto& [cmd, args] : calls) {
    // The local calls carry one of three keys. For a move, the expected message quotes the first
    // of the listed paths and not the target folder.
    const std::string given = args.contains("path")      ? args["path"].get<std::string>()
                              : args.contains("oldPath") ? args["oldPath"].get<std::string>()
                                                         : args["paths"][0].get<std::string>();
    EXPECT_EQ(answer(cmd, args), ambiguous(given)) << cmd << " " << args;
    expect_twins_intact(dir_.path(), cmd);
  }
  EXPECT_FALSE(stdfs::exists(dir_.path() / "renamed"));
  EXPECT_TRUE(stdfs::is_empty(dir_.path() / "into"));

  auto lone = answer("sftp_remove_local", {{"path", shown("lone")}});
  // The lone malformed file is reported as a failed stat, not as ambiguous: no item has exactly
  // this path, and only one item is displayed that way.
  EXPECT_TRUE(lone.value("error", "").starts_with("Failed to stat local item '" + shown("lone") + "': ")) << lone;
  EXPECT_EQ(file_contents(dir_.path() / "lone\xff"), "lone");
  write_text(dir_.path() / (std::string("solo") + kShown), "solo");
  EXPECT_EQ(answer("sftp_remove_local", {{"path", shown("solo")}}), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(dir_.path() / (std::string("solo") + kShown)));
}

}  // namespace
}  // namespace brinvale

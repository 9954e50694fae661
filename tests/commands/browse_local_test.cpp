// The local file-browsing commands through the real bridge process: argument decoding,
// answer shapes (values, raw bytes, errors) and their effect on the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bridge_process.h"
#include "local/local_test_helpers.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using testing::file_contents;
using nlohmann::json;
using testing::BridgeProcess;
using testing::TempDir;

// One call and its complete expected answer. `name` only labels the failure trace, while `cmd` and
// `args` go to the bridge.
struct Case {
  const char* name;
  const char* cmd;
  json args;
  json expected;  // {"ok": ...}, {"bytes": "..."} or {"error": "..."}
};

// Stamps a link itself and not its target, so "link" and "A.txt" can hold different times. The
// ASSERT ends only this helper when it fails; the calling test goes on.
void set_mtime(const stdfs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class LocalCommandsBridgeTest : public ::testing::Test {
 protected:
  // The initialisers read home_, which works because home_ is declared before home_text_ and
  // work_. Members are initialised in the order of declaration.
  LocalCommandsBridgeTest() : home_text_(home_.path().native()), work_(home_.path() / "work") {
    stdfs::create_directories(work_);
  }

  // Runs the cases in order against one bridge and one disk, so a later case may build on what an
  // earlier one made. A mismatch is recorded under the case's name and the remaining cases still
  // run.
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto answer = bridge_.call(++id_, c.cmd, c.args);
      // The id changes with each call, so it is removed before the whole answer is compared.
      answer.erase("id");
      EXPECT_EQ(answer, c.expected);
    }
  }

  std::string in_work(const std::string& name) const { return (work_ / name).native(); }

  TempDir home_{"local-bridge-home"};
  std::string home_text_;
  stdfs::path work_;
  // Started with the temporary folder as its home, which is why "~/work" in the arguments means
  // work_ and why the default folder is home_text_.
  BridgeProcess bridge_{home_.path()};
  int id_ = 0;
};

TEST_F(LocalCommandsBridgeTest, DefaultFolderAndListings) {
  // Created in the opposite order to the expected listing, so the test does not pass on creation
  // order alone.
  std::ofstream(work_ / "b.txt") << "bb";
  std::ofstream(work_ / "A.txt") << "a";
  stdfs::create_symlink("A.txt", work_ / "link");
  // Times are set after the contents are written, since writing would move them again. Fixed
  // values allow the entries to be compared exactly.
  set_mtime(work_ / "b.txt", 1700000001);
  set_mtime(work_ / "A.txt", 1700000002);
  set_mtime(work_ / "link", 1700000003);
  // The link is described as itself: its target appears as stored, without a folder, and its size
  // is 5, the length of the text "A.txt", not the 1 byte of the file it points to.
  const json entries = json::array({
      {{"name", "A.txt"},
       {"path", in_work("A.txt")},
       {"is_dir", false},
       {"is_symlink", false},
       {"symlink_target", nullptr},
       {"size", 1},
       {"modified", 1700000002}},
      {{"name", "b.txt"},
       {"path", in_work("b.txt")},
       {"is_dir", false},
       {"is_symlink", false},
       {"symlink_target", nullptr},
       {"size", 2},
       {"modified", 1700000001}},
      {{"name", "link"},
       {"path", in_work("link")},
       {"is_dir", false},
       {"is_symlink", true},
       {"symlink_target", "A.txt"},
       {"size", 5},
       {"modified", 1700000003}},
  });
  // The listing case shows three clean-ups at once: "  ~/work/  " loses its outer blanks, has "~"
  // replaced by the home folder and loses the final slash, so the answer carries the plain path of
  // work_.
  run({
      {"default folder", "sftp_get_default_local_path", json::object(), {{"ok", home_text_}}},
      {"no WSL here", "sftp_get_wsl_distros", json::object(), {{"ok", json::array()}}},
      {"listing", "sftp_list_local", {{"dirPath", "  ~/work/  "}}, {{"ok", json::array({work_.native(), entries})}}},
      {"missing folder",
       "sftp_list_local",
       {{"dirPath", in_work("nope")}},
       {{"error", "Invalid local directory '" + in_work("nope") + "'"}}},
      {"file as folder",
       "sftp_list_local",
       {{"dirPath", in_work("b.txt")}},
       {{"error", "Failed to read local directory '" + in_work("b.txt") + "': Not a directory"}}},
      {"wrong type",
       "sftp_list_local",
       {{"dirPath", 5}},
       {{"error",
         "invalid args `dirPath` for command `sftp_list_local`: invalid type: integer `5`, expected a string"}}},
  });
  // Absent, null and blank all list the default folder.
  for (const json& args : {json::object(), json{{"dirPath", nullptr}}, json{{"dirPath", " "}}}) {
    SCOPED_TRACE(args.dump());
    const auto answer = bridge_.call(++id_, "sftp_list_local", args);
    ASSERT_TRUE(answer.contains("ok")) << answer;
    // The first element of "ok" is the folder that was actually listed, which is how the caller
    // learns what the default was.
    EXPECT_EQ(answer["ok"][0], home_text_);
  }
}

TEST_F(LocalCommandsBridgeTest, FileContents) {
  // A lone E9 byte is "é" in Latin-1 but malformed as UTF-8. The text read must therefore fail,
  // while the byte read returns it unchanged: 63 61 66 E9 is "Y2Fm6Q==" in Base64.
  std::ofstream(work_ / "latin1", std::ios::binary) << "caf\xE9";
  // The order matters, since note.txt and empty are written by one case and read by the next ones.
  // The case without `content` names a path whose folder is missing, yet expects the argument
  // error: arguments are checked before the disk is touched.
  run({
      {"write",
       "sftp_write_local_file_text",
       {{"path", "~/work/note.txt"}, {"content", "h\xC3\xA9llo\n"}},
       {{"ok", nullptr}}},
      {"read text", "sftp_read_local_file_text", {{"path", in_work("note.txt")}}, {{"ok", "h\xC3\xA9llo\n"}}},
      {"read bytes", "sftp_read_local_file_binary", {{"path", in_work("note.txt")}}, {{"bytes", "aMOpbGxvCg=="}}},
      {"bytes of latin1", "sftp_read_local_file_binary", {{"path", in_work("latin1")}}, {{"bytes", "Y2Fm6Q=="}}},
      {"empty file", "sftp_write_local_file_text", {{"path", in_work("empty")}, {"content", ""}}, {{"ok", nullptr}}},
      {"read empty bytes", "sftp_read_local_file_binary", {{"path", in_work("empty")}}, {{"bytes", ""}}},
      {"invalid UTF-8",
       "sftp_read_local_file_text",
       {{"path", in_work("latin1")}},
       {{"error", "Failed to read local file: stream did not contain valid UTF-8"}}},
      {"missing content key",
       "sftp_write_local_file_text",
       {{"path", in_work("no/x")}},
       {{"error",
         "invalid args `content` for command `sftp_write_local_file_text`: command "
         "sftp_write_local_file_text missing required key content"}}},
      {"write into missing folder",
       "sftp_write_local_file_text",
       {{"path", in_work("no/x")}, {"content", "x"}},
       {{"error", "Failed to write local file: No such file or directory"}}},
      {"open missing",
       "sftp_read_local_file_binary",
       {{"path", in_work("none")}},
       {{"error", "Failed to open local file: No such file or directory"}}},
      {"blank path", "sftp_read_local_file_text", {{"path", " "}}, {{"error", "Invalid local path ' '"}}},
  });
  // Reads the file directly, so that a write and a read that were wrong in the same way could not
  // confirm each other.
  EXPECT_EQ(file_contents(work_ / "note.txt"), "h\xC3\xA9llo\n");
}

// Opening a pipe waits for a process at its other end, and a device acts: both are refused
// at once (each answer is awaited for a bounded time).
TEST_F(LocalCommandsBridgeTest, PipesAndDevicesAreRefusedInsteadOfOpened) {
  // No process has the other end open, so a plain blocking open of this pipe would hang.
  const testing::NamedPipe pipe(work_ / "pipe");
  ASSERT_TRUE(pipe.made());
  // /dev/zero opens at once but never reaches an end, so a whole-file read or a checksum of it
  // would not finish.
  for (const std::string& path : {pipe.text(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // The reason is the same four times, but the prefix is that of each command: the byte read
    // speaks of opening where the text read speaks of reading.
    run({
        {"read text", "sftp_read_local_file_text", {{"path", path}},
         {{"error", "Failed to read local file: not a regular file"}}},
        {"read bytes", "sftp_read_local_file_binary", {{"path", path}},
         {{"error", "Failed to open local file: not a regular file"}}},
        {"write text", "sftp_write_local_file_text", {{"path", path}, {"content", "x"}},
         {{"error", "Failed to write local file: not a regular file"}}},
        {"checksum", "sftp_calculate_local_checksum", {{"path", path}, {"algorithm", "sha256"}},
         {{"error", "Failed to open file: not a regular file"}}},
    });
  }
  // The refused write must not have replaced the pipe with a regular file. symlink_status looks at
  // the item without following links.
  EXPECT_EQ(stdfs::symlink_status(pipe.path()).type(), stdfs::file_type::fifo);
}

TEST_F(LocalCommandsBridgeTest, ItemsLinksAndMetadata) {
  std::ofstream(work_ / "keep.txt") << "keep";
  // These cases form a chain: a/b/c is made with its parents, a/new.txt is created in it and
  // renamed to a/moved.txt, and that file is then refused the taken name keep.txt. An absent,
  // false or null `overwrite` does not permit replacing a file.
  run({
      {"make folders", "sftp_create_local_dir", {{"path", in_work("a/b/c")}}, {{"ok", nullptr}}},
      {"make file", "sftp_create_local_file", {{"path", "~/work/a/new.txt"}}, {{"ok", nullptr}}},
      {"file exists",
       "sftp_create_local_file",
       {{"path", "~/work/keep.txt"}, {"overwrite", false}},
       {{"error", "File '~/work/keep.txt' already exists"}}},
      {"overwrite null",
       "sftp_create_local_file",
       {{"path", in_work("keep.txt")}, {"overwrite", nullptr}},
       {{"error", "File '" + in_work("keep.txt") + "' already exists"}}},
      {"rename",
       "sftp_rename_local",
       {{"oldPath", in_work("a/new.txt")}, {"newPath", in_work("a/moved.txt")}},
       {{"ok", nullptr}}},
      {"rename onto existing",
       "sftp_rename_local",
       {{"oldPath", in_work("a/moved.txt")}, {"newPath", in_work("keep.txt")}},
       {{"error", "Failed to rename local file from '" + in_work("a/moved.txt") + "' to '" + in_work("keep.txt") +
                      "': '" + in_work("keep.txt") + "' already exists"}}},
      {"link", "sftp_create_local_symlink", {{"target", "a/b"}, {"linkPath", in_work("to-b")}}, {{"ok", nullptr}}},
      {"link exists",
       "sftp_create_local_symlink",
       {{"target", "x"}, {"linkPath", in_work("to-b")}},
       {{"error", "Failed to create symlink: File exists"}}},
      {"resolve",
       "sftp_resolve_local_symlink",
       {{"path", in_work("to-b")}},
       {{"ok", {{"resolved_path", in_work("a/b")}, {"is_dir", true}}}}},
      {"resolve dangling",
       "sftp_create_local_symlink",
       {{"target", in_work("gone")}, {"linkPath", in_work("dead")}},
       {{"ok", nullptr}}},
      {"dangling",
       "sftp_resolve_local_symlink",
       {{"path", in_work("dead")}},
       {{"error", "Target is missing or inaccessible: No such file or directory"}}},
      {"metadata wrong type",
       "sftp_get_paths_metadata",
       {{"paths", "x"}},
       {{"error",
         "invalid args `paths` for command `sftp_get_paths_metadata`: invalid type: string \"x\", expected a "
         "sequence"}}},
  });
  // Set between the two runs because the first run creates items, and making "c" inside a/b
  // changes the time of a/b.
  set_mtime(work_ / "keep.txt", 1600000000);
  set_mtime(work_ / "a" / "b", 1600000001);
  // Three paths give two entries: the missing one is left out without an error. "to-b/" is a link
  // that is followed here, so the entry keeps the link's name and path but reports a folder, no
  // symlink, and the time 1600000001 set on a/b.
  run({
      {"metadata",
       "sftp_get_paths_metadata",
       {{"paths", {in_work("keep.txt"), in_work("missing"), "~/work/to-b/"}}},
       {{"ok", json::array({{{"name", "keep.txt"},
                             {"path", in_work("keep.txt")},
                             {"is_dir", false},
                             {"is_symlink", false},
                             {"symlink_target", nullptr},
                             {"size", 4},
                             {"modified", 1600000000}},
                            {{"name", "to-b"},
                             {"path", in_work("to-b")},
                             {"is_dir", true},
                             {"is_symlink", false},
                             {"symlink_target", nullptr},
                             {"size", 0},
                             {"modified", 1600000001}}})}}},
  });
  EXPECT_TRUE(stdfs::is_directory(work_ / "a" / "b" / "c"));
  // Neither the refused creations nor the refused rename may have touched the existing file.
  EXPECT_EQ(file_contents(work_ / "keep.txt"), "keep");
  EXPECT_TRUE(stdfs::exists(work_ / "a" / "moved.txt"));
}

TEST_F(LocalCommandsBridgeTest, OpeningRefusesWhatIsNoAbsolutePathOrWebAddress) {
  // Begins with the quote that closes the path, so each expected message is "Refusing to open '",
  // the path and this text. The blank path is turned away earlier, with a different message.
  const std::string refusal = "': only an absolute local path or an http(s) address can be opened";
  run({
      {"option-like", "sftp_open_in_default_app", {{"path", "-x"}}, {{"error", "Refusing to open '-x" + refusal}}},
      {"relative",
       "sftp_open_in_default_app",
       {{"path", "relative/path"}},
       {{"error", "Refusing to open 'relative/path" + refusal}}},
      {"other scheme",
       "sftp_open_in_default_app",
       {{"path", "ftp://x"}},
       {{"error", "Refusing to open 'ftp://x" + refusal}}},
      {"blank", "sftp_open_in_default_app", {{"path", ""}}, {{"error", "Invalid local path ''"}}},
  });
}

}  // namespace
}  // namespace brinvale

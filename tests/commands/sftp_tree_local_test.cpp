// The tree commands on the local disk, through brinvale-bridge: crawls, copies, moves,
// duplicates, batch folder creation and deletion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/trees.h"
#include "support/bridge_process.h"
#include "support/files.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::write_text;

// Each test lays out a small tree below root_, sends a command to a real bridge process as JSON,
// then compares the reply and looks at the disk itself, since an ok alone would not show what was
// copied, replaced or left alone. Replies are compared whole, with exact error texts where the
// wording is fixed and by prefix where a system reason follows. The fixture is built anew for each
// test, so a cancel flag or a leftover folder never reaches the next one. Within a test the bridge
// keeps running, and some tests rely on state it holds from one command to the next.
class LocalTreeCommands : public ::testing::Test {
 protected:
  // The initialiser reads dir_, which works because dir_ is declared before root_; members are
  // built in declaration order.
  LocalTreeCommands() : root_(dir_.path() / "root") { stdfs::create_directories(root_); }

  // The id differs from call to call, so it is dropped from the reply. What remains can be
  // compared with a literal such as {"ok": null}, and an unexpected extra key fails the comparison
  // too.
  json answer(const std::string& cmd, const json& args) {
    auto reply = bridge_.call(++id_, cmd, args);
    reply.erase("id");
    return reply;
  }
  // Gives the text both for command arguments and for expected messages. The path need not exist,
  // and a ".." in it is kept as written.
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  testing::TempDir dir_{"tree-local"};
  stdfs::path root_;
  testing::TempDir home_{"tree-local-home"};
  // Declared after home_, because it takes that path when built. Destruction runs the other way
  // round, so the bridge object goes before the folders it works in.
  testing::BridgeProcess bridge_{home_.path()};
  int id_ = 0;
};

// The ignored name stands at two depths, so a match on the top level alone would fail. Of the
// three links, the one to a file becomes a task with its target's size, while the link to a folder
// and the dangling one yield neither a task nor a failure.
TEST_F(LocalTreeCommands, CrawlListsTasksFoldersAndIgnoredItemsAndStreamsTheTasks) {
  write_text(root_ / "proj" / "src" / "main.rs", "fn main() {}");
  write_text(root_ / "proj" / "node_modules" / "pkg" / "index.js", "x");
  write_text(root_ / "proj" / "web" / "node_modules" / "y.js", "y");
  write_text(root_ / "outside" / "big.bin", std::string(1000, 'b'));
  stdfs::create_symlink(root_ / "outside" / "big.bin", root_ / "proj" / "link-to-file");
  stdfs::create_directory_symlink(root_ / "outside", root_ / "proj" / "link-to-folder");
  stdfs::create_symlink(root_ / "missing", root_ / "proj" / "dangling");

  bridge_.send({{"id", 1},
                {"cmd", "sftp_crawl_local_paths"},
                {"args", {{"paths", {at("proj"), at("absent")}},
                          {"targetRemoteDir", " \\srv\\www\\ "},
                          {"ignorePatterns", {"node_modules"}},
                          {"crawlId", "up-1"}}}});
  json streamed = json::array();
  json result;
  // Events carry no id, so the first message with one is the reply and ends the loop. If the reply
  // is an error, message["ok"] yields null and the is_object check below stops the test.
  for (;;) {
    auto message = bridge_.read_message();
    if (message.contains("id")) {
      result = message["ok"];
      break;
    }
    if (message["event"] == "sftp:crawl:local_batch") {
      for (const auto& task : message["payload"]["files"]) streamed.push_back(task);
    }
  }
  ASSERT_TRUE(result.is_object()) << result;
  // Arrays compare element by element, so the batches put end to end must match the final list in
  // order as well as in content.
  EXPECT_EQ(streamed, result["files"]);
  json by_name = json::object();
  for (const auto& task : result["files"]) by_name[task["file_name"].get<std::string>()] = task;
  // Two names, main.rs and link-to-file. A file picked up from a node_modules folder, or big.bin
  // reached through link-to-folder, would raise the count.
  EXPECT_EQ(by_name.size(), 2u) << result["files"];
  EXPECT_EQ(by_name["main.rs"]["remote_path"], "/srv/www/proj/src/main.rs");
  EXPECT_EQ(by_name["link-to-file"]["size"], 1000);
  EXPECT_EQ(by_name["link-to-file"]["local_path"], at("proj/link-to-file"));
  json ignored = json::array();
  for (const auto& item : result["ignored"]) {
    EXPECT_EQ(item["matched_pattern"], "node_modules");
    EXPECT_TRUE(item["is_dir"]);
    ignored.push_back(item["remote_path"]);
  }
  // Sorted first, so the test does not depend on the order in which the crawl meets the two
  // folders.
  std::sort(ignored.begin(), ignored.end());
  EXPECT_EQ(ignored, json({"/srv/www/proj/node_modules", "/srv/www/proj/web/node_modules"}));
  EXPECT_EQ(result["directories"].size(), 3u);  // proj, proj/src, proj/web
  EXPECT_EQ(result["failed"], json::array());
}

// The cancel is sent while no crawl is running, yet the next crawl fails: the flag stays set in
// the bridge until the reset clears it. The same arguments are used both times, so only the flag
// can explain the difference.
TEST_F(LocalTreeCommands, CrawlStopsUnderCancelAllUntilAReset) {
  write_text(root_ / "f.txt", "f");
  const json args = {{"paths", {at("f.txt")}}, {"targetRemoteDir", "/up"}};
  answer("sftp_cancel_all_transfers", json::object());
  EXPECT_EQ(answer("sftp_crawl_local_paths", args), json({{"error", "Upload crawl cancelled by user"}}));
  answer("sftp_reset_cancel_transfers", json::object());
  EXPECT_EQ(answer("sftp_crawl_local_paths", args)["ok"]["files"],
            json::array({{{"local_path", at("f.txt")}, {"remote_path", "/up/f.txt"}, {"file_name", "f.txt"}, {"size", 1}}}));
}

TEST_F(LocalTreeCommands, MovesAndCopiesRefuseAFolderIntoItself) {
  write_text(root_ / "p" / "a" / "b" / "f.txt", "f");
  // The destination is the target folder plus the source's own name: p/a/b and a give p/a/b/a,
  // which lies below p/a. Copying there would keep feeding the tree its own output.
  EXPECT_EQ(answer("sftp_move_local_paths", {{"paths", {at("p/a")}}, {"targetDir", at("p/a/b")}}),
            json({{"error", "Cannot move directory '" + at("p/a") + "' into its own subdirectory '" + at("p/a/b/a") + "'"}}));
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("p/a")}}, {"targetDir", at("p/a/b")}}),
            json({{"error", "Cannot copy directory '" + at("p/a") + "' into its own subdirectory '" + at("p/a/b/a") + "'"}}));
  // Reached through a link to the source's own parent, too.
  stdfs::create_directory_symlink(root_ / "p", root_ / "via-link");
  // via-link stands for p, so via-link/a/a is really p/a/a. Comparing the texts alone would miss
  // this; the links have to be resolved. The message still quotes the path as the caller spelled
  // it.
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("p/a")}}, {"targetDir", at("via-link/a")}})["error"],
            "Cannot copy directory '" + at("p/a") + "' into its own subdirectory '" + at("via-link/a/a") + "'");
  EXPECT_FALSE(stdfs::exists(root_ / "p/a/a"));
  // A sibling whose name merely begins with the source's is fine.
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("p/a")}}, {"targetDir", at("p/ab")}}), json({{"ok", nullptr}}));
  // The target p/ab did not exist beforehand, so the copy also has to create it.
  EXPECT_EQ(file_contents(root_ / "p/ab/a/b/f.txt"), "f");
}

// A path ending in "." or "..", or a text that is no path, cannot be copied or moved
// anywhere: the caller hears so instead of an ok for nothing done. (The spellings of the root
// and of the bridge's own folder are refused in root_deletion_test.cpp, by a bridge in a jail.)
TEST_F(LocalTreeCommands, AnEntryThatNamesNoItemIsRefused) {
  write_text(root_ / "a" / "f.txt", "f");
  stdfs::create_directories(root_ / "t");
  // The verb goes into both the command name and the expected message, so copy and move are held
  // to the same wording.
  for (const std::string verb : {"copy", "move"}) {
    const std::string cmd = "sftp_" + verb + "_local_paths";
    for (const std::string& entry : {at("a") + "/.", at("a") + "/.."}) {
      EXPECT_EQ(answer(cmd, {{"paths", {entry}}, {"targetDir", at("t")}}),
                json({{"error", "Cannot " + verb + " '" + entry + "': the path names no item to " + verb}}))
          << cmd << " " << entry;
    }
    // A blank path is refused with another message, which quotes the blanks untrimmed.
    EXPECT_EQ(answer(cmd, {{"paths", {"  "}}, {"targetDir", at("t")}}), json({{"error", "Invalid local path '  '"}}))
        << cmd;
  }
  // Checked before the mixed list below, which does put a file into t.
  EXPECT_TRUE(stdfs::is_empty(root_ / "t"));
  EXPECT_EQ(file_contents(root_ / "a" / "f.txt"), "f");
  // The entries before the refused one are done, as with any failure.
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("a/f.txt"), at("a") + "/.."}}, {"targetDir", at("t")}}),
            json({{"error", "Cannot copy '" + at("a") + "/..': the path names no item to copy"}}));
  EXPECT_EQ(file_contents(root_ / "t" / "f.txt"), "f");
}

TEST_F(LocalTreeCommands, MoveMergesIntoAnExistingFolderAndRemovesTheSourceOnlyAfterAWholeCopy) {
  write_text(root_ / "src" / "d" / "new.txt", "new");
  write_text(root_ / "src" / "d" / "deep" / "x.txt", "x");
  write_text(root_ / "dst" / "d" / "old.txt", "old");
  // dst/d is not empty, so the folder cannot simply be renamed over it and its contents are
  // merged: old.txt stays beside the new files. The missing src/gone is skipped and does not turn
  // the answer into an error.
  EXPECT_EQ(answer("sftp_move_local_paths", {{"paths", {at("src/d"), at("src/gone")}}, {"targetDir", at("dst")}}),
            json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(root_ / "src/d"));
  EXPECT_EQ(file_contents(root_ / "dst/d/new.txt"), "new");
  EXPECT_EQ(file_contents(root_ / "dst/d/old.txt"), "old");
  EXPECT_EQ(file_contents(root_ / "dst/d/deep/x.txt"), "x");

  // A tree holding a link to a folder cannot be copied whole: the source stays as it was.
  write_text(root_ / "src2" / "d" / "keep.txt", "keep");
  stdfs::create_directory_symlink(root_ / "dst", root_ / "src2" / "d" / "link");
  write_text(root_ / "dst" / "d" / "placeholder", "");
  // dst/d again has contents, so the move must copy. It fails at the link, and because removal
  // waits for a complete copy, keep.txt survives in the source.
  auto failed = answer("sftp_move_local_paths", {{"paths", {at("src2/d")}}, {"targetDir", at("dst")}});
  EXPECT_EQ(failed.value("error", ""), "Failed to copy file '" + at("src2/d/link") + "': " +
                                           std::make_error_code(std::errc::not_supported).message())
      << failed;
  EXPECT_EQ(file_contents(root_ / "src2/d/keep.txt"), "keep");
}

TEST_F(LocalTreeCommands, AMovedSourceThatCannotBeRemovedIsReported) {
  write_text(root_ / "src" / "d" / "stuck.txt", "stuck");
  write_text(root_ / "dst" / "d" / "old.txt", "old");  // the rename fails: the move copies
  const std::string stuck = at("src/d/stuck.txt");
  // The immutable flag lets the file be read but not unlinked, so the copy succeeds and the
  // removal fails. Setting it takes privileges and a file system that supports it, hence the skip.
  if (testing::run_process({"/usr/bin/chattr", "+i", stuck}).exit_code != 0) GTEST_SKIP() << "needs chattr";
  auto moved = answer("sftp_move_local_paths", {{"paths", {at("src/d")}}, {"targetDir", at("dst")}});
  // Cleared before the checks, whatever the move answered; otherwise the temporary folder could
  // not be deleted.
  testing::run_checked({"/usr/bin/chattr", "-i", stuck});
  // The error names the moved folder, not the stuck file inside it, and gives both ends, so the
  // caller knows that the copy is complete. The file then exists in both places.
  EXPECT_EQ(moved, json({{"error", "Failed to remove '" + at("src/d") + "' after copying it to '" + at("dst/d") +
                                       "': " + std::make_error_code(std::errc::operation_not_permitted).message()}}));
  EXPECT_EQ(file_contents(root_ / "dst/d/stuck.txt"), "stuck");
  EXPECT_EQ(file_contents(root_ / "src/d/stuck.txt"), "stuck");
}

TEST_F(LocalTreeCommands, CopiesNeverWriteThroughALinkNorTruncateTheSource) {
  write_text(root_ / "a" / "f.txt", "source");
  write_text(root_ / "elsewhere.txt", "untouched");
  stdfs::create_directories(root_ / "t");
  stdfs::create_symlink(root_ / "elsewhere.txt", root_ / "t" / "f.txt");
  // Opening t/f.txt for writing would follow the link and overwrite elsewhere.txt. The link has to
  // be replaced by a regular file instead.
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("a/f.txt")}}, {"targetDir", at("t")}}), json({{"ok", nullptr}}));
  EXPECT_EQ(file_contents(root_ / "elsewhere.txt"), "untouched");
  EXPECT_FALSE(stdfs::is_symlink(root_ / "t/f.txt"));
  EXPECT_EQ(file_contents(root_ / "t/f.txt"), "source");

  // A pipe inside a tree fails the copy at once instead of waiting for a writer.
  write_text(root_ / "with-pipe" / "a.txt", "a");
  ASSERT_EQ(::mkfifo((root_ / "with-pipe" / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("with-pipe")}}, {"targetDir", at("t")}}),
            json({{"error", "Failed to copy file '" + at("with-pipe/pipe") + "': " +
                                std::make_error_code(std::errc::not_supported).message()}}));

  // The target is the file's own folder reached through a link: the copy is the file itself.
  stdfs::create_directory_symlink(root_ / "a", root_ / "a-again");
  // a-again/f.txt and a/f.txt are one file. Opening it as a truncated destination would empty the
  // source before the first byte was read.
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("a/f.txt")}}, {"targetDir", at("a-again")}}),
            json({{"ok", nullptr}}));
  EXPECT_EQ(file_contents(root_ / "a/f.txt"), "source");
}

// The target is the items' own folder reached through a bind mount: no rename crosses the
// mount, and what is already in place is neither copied onto itself nor removed.
TEST_F(LocalTreeCommands, ItemsAlreadyInPlaceThroughAnotherMountStayAsTheyAre) {
  write_text(root_ / "a" / "f.txt", "precious");
  write_text(root_ / "a" / "d" / "g.txt", "deep");
  stdfs::create_symlink("g.txt", root_ / "a" / "d" / "link");
  stdfs::create_directories(root_ / "m");
  if (testing::run_process({"/usr/bin/mount", "--bind", at("a"), at("m")}).exit_code != 0) {
    GTEST_SKIP() << "needs bind mounts";
  }
  // Unmounts on every way out of the test body, and so before the fixture deletes its folders.
  // With the mount still there, that deletion could reach a's files through m. A failed unmount is
  // recorded as a test failure, since a destructor should not throw.
  struct Unmount {
    std::string at;
    ~Unmount() {
      const std::vector<std::string> argv = {"/usr/bin/umount", at};
      const auto result = testing::run_process(argv);
      if (result.exit_code != 0) ADD_FAILURE() << testing::describe(argv, result);
    }
  } unmount{at("m")};
  for (const char* cmd : {"sftp_copy_local_paths", "sftp_move_local_paths"}) {
    // m/f.txt is the same file as a/f.txt. A move that fell back to copying and then removing the
    // source would delete the only copy, so both commands must recognise the item and leave it.
    EXPECT_EQ(answer(cmd, {{"paths", {at("a/f.txt"), at("a/d")}}, {"targetDir", at("m")}}), json({{"ok", nullptr}}))
        << cmd;
    EXPECT_EQ(file_contents(root_ / "a/f.txt"), "precious") << cmd;
    EXPECT_EQ(file_contents(root_ / "a/d/g.txt"), "deep") << cmd;
    EXPECT_TRUE(stdfs::is_symlink(root_ / "a/d/link")) << cmd;
  }
  // Into its own subfolder by the other way: refused before anything is written.
  EXPECT_EQ(answer("sftp_move_local_paths", {{"paths", {at("a/d")}}, {"targetDir", at("m/d")}}),
            json({{"error", "Cannot move directory '" + at("a/d") + "' into its own subdirectory '" + at("m/d/d") + "'"}}));
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("a/d")}}, {"targetDir", at("m/d")}}),
            json({{"error", "Cannot copy directory '" + at("a/d") + "' into its own subdirectory '" + at("m/d/d") + "'"}}));
  // symlink_status does not follow links, so even a dangling link left at a/d/d would be noticed.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / "a/d/d")));
  EXPECT_EQ(file_contents(root_ / "a/d/g.txt"), "deep");
}

// A link standing where a copied or moved folder goes, at the top or inside a merge, is
// replaced by the folder; the folder the link names is never written into.
TEST_F(LocalTreeCommands, AFolderArrivingWhereALinkStandsReplacesTheLink) {
  for (const char* cmd : {"sftp_copy_local_paths", "sftp_move_local_paths"}) {
    for (const char* link : {"d", "d/sub"}) {
      // Every combination gets its own base folder. The one for "d/sub" lies inside the one for
      // "d", but their src, outside and dst folders do not overlap.
      const stdfs::path base = root_ / cmd / link;
      write_text(base / "src" / "d" / "sub" / "f.txt", "new");
      write_text(base / "outside" / "f.txt", "precious");
      stdfs::create_directories(base / "dst");
      // For "d/sub" this makes dst/d a real folder, so the link is met only during the merge. For
      // "d" nothing is written, because the link itself has to stand at dst/d.
      if (std::string(link) != "d") write_text(base / "dst" / "d" / "old.txt", "old");  // a merge
      stdfs::create_directory_symlink(base / "outside", base / "dst" / link);
      EXPECT_EQ(answer(cmd, {{"paths", {(base / "src" / "d").string()}}, {"targetDir", (base / "dst").string()}}),
                json({{"ok", nullptr}}))
          << cmd << " " << link;
      // The two checks cover the two link positions. Following a link at d/sub would overwrite
      // outside/f.txt with "new"; following one at d would create outside/sub/f.txt.
      EXPECT_EQ(file_contents(base / "outside" / "f.txt"), "precious") << cmd << " " << link;
      EXPECT_FALSE(stdfs::exists(base / "outside" / "sub")) << cmd << " " << link;
      EXPECT_FALSE(stdfs::is_symlink(base / "dst" / link)) << cmd << " " << link;
      EXPECT_EQ(file_contents(base / "dst" / "d" / "sub" / "f.txt"), "new") << cmd << " " << link;
    }
  }
}

// Opening a pipe for writing blocks until somebody reads from it, so the copy must check the type
// of what stands at the destination. Unlike a link, the pipe is not replaced: the copy fails and
// the pipe stays.
TEST_F(LocalTreeCommands, APipeWhereACopiedFileGoesFailsTheCopyInsteadOfWaiting) {
  write_text(root_ / "x", "x");
  stdfs::create_directories(root_ / "t");
  ASSERT_EQ(::mkfifo((root_ / "t" / "x").c_str(), 0644), 0);
  EXPECT_EQ(answer("sftp_copy_local_paths", {{"paths", {at("x")}}, {"targetDir", at("t")}}),
            json({{"error", "Failed to copy file to '" + at("t/x") + "': " +
                                std::make_error_code(std::errc::not_supported).message()}}));
  EXPECT_EQ(stdfs::status(root_ / "t" / "x").type(), stdfs::file_type::fifo);
}

TEST_F(LocalTreeCommands, DuplicatingTwiceKeepsBothCopies) {
  write_text(root_ / "report.txt", "v1");
  write_text(root_ / "photos" / "p.jpg", "jpeg");
  // The first round takes the plain suffix; the second finds it in use and moves on to " - Copy
  // 2". In a file name the suffix goes before the extension, as in "report - Copy 2.txt".
  for (const char* suffix : {" - Copy", " - Copy 2"}) {
    EXPECT_EQ(answer("sftp_duplicate_local_path", {{"path", at("report.txt")}, {"newName", nullptr}}),
              json({{"ok", at(std::string("report") + suffix + ".txt")}}));
    // A null newName above and a missing one here both mean a generated name. The trailing slash
    // is dropped, so the copy lands beside photos and not inside it.
    EXPECT_EQ(answer("sftp_duplicate_local_path", {{"path", at("photos") + "/"}}),
              json({{"ok", at(std::string("photos") + suffix)}}));
  }
  for (const char* copy : {"report.txt", "report - Copy.txt", "report - Copy 2.txt"}) {
    EXPECT_EQ(file_contents(root_ / copy), "v1") << copy;
  }
  for (const char* copy : {"photos - Copy", "photos - Copy 2"}) {
    EXPECT_EQ(file_contents(root_ / copy / "p.jpg"), "jpeg") << copy;
    // Had the second copy gone into the existing one, it would show up as a nested photos folder.
    EXPECT_FALSE(stdfs::exists(root_ / copy / "photos"));
  }
  // Blanks around a given name are trimmed. A name containing a separator is refused, so a
  // duplicate cannot leave the source's folder.
  EXPECT_EQ(answer("sftp_duplicate_local_path", {{"path", at("report.txt")}, {"newName", " final.txt "}}),
            json({{"ok", at("final.txt")}}));
  EXPECT_EQ(answer("sftp_duplicate_local_path", {{"path", at("report.txt")}, {"newName", "../out.txt"}}),
            json({{"error", "Invalid name '../out.txt'"}}));
  EXPECT_EQ(answer("sftp_duplicate_local_path", {{"path", at("nothing")}}),
            json({{"error", "Source path '" + at("nothing") + "' does not exist"}}));
}

TEST_F(LocalTreeCommands, BatchCreationStopsAtTheFirstLeafItCannotCreate) {
  write_text(root_ / "file", "");
  // Creating ok/a also creates ok, so the second entry already exists when its turn comes; that
  // counts as success.
  EXPECT_EQ(answer("sftp_batch_create_local_dirs", {{"paths", {at("ok/a"), at("ok"), at("ok/a/b")}}}),
            json({{"ok", nullptr}}));
  EXPECT_TRUE(stdfs::is_directory(root_ / "ok/a/b"));
  // "file" is a regular file, so nothing can be created below it. Folders made before the failure
  // stay, and later entries are not tried.
  auto failed = answer("sftp_batch_create_local_dirs", {{"paths", {at("a1"), at("file/sub"), at("z9")}}});
  EXPECT_TRUE(failed.value("error", "").starts_with("Failed to create local directory '" + at("file/sub") + "': "))
      << failed;
  EXPECT_TRUE(stdfs::is_directory(root_ / "a1"));
  EXPECT_FALSE(stdfs::exists(root_ / "z9"));
}

TEST_F(LocalTreeCommands, DeletionRemovesLinksNotTheirTargetsAndHonoursItsDeletionId) {
  write_text(root_ / "outside" / "keep.txt", "keep");
  write_text(root_ / "tree" / "sub" / "a.txt", "a");
  stdfs::create_directory_symlink(root_ / "outside", root_ / "tree" / "sub" / "to-outside");
  EXPECT_EQ(answer("sftp_remove_local", {{"path", at("tree")}}), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(root_ / "tree"));
  EXPECT_EQ(file_contents(root_ / "outside/keep.txt"), "keep");

  testing::make_wide_tree(root_ / "big", 500);
  // The cancel arrives before any deletion uses this id, and the bridge remembers it. The deletion
  // that then brings the id stops before removing anything, so all 500 files are still there.
  bridge_.call(++id_, "sftp_cancel_transfer", {{"transferId", "del-local"}});
  EXPECT_EQ(answer("sftp_remove_local", {{"path", at("big")}, {"deletionId", "del-local"}}),
            json({{"error", "Deletion cancelled by user"}}));
  EXPECT_EQ(testing::regular_files_below(root_ / "big"), 500u);
  auto missing = answer("sftp_remove_local", {{"path", at("big/none")}});
  EXPECT_TRUE(missing.value("error", "").starts_with("Failed to stat local item '" + at("big/none") + "': ")) << missing;
}

TEST_F(LocalTreeCommands, DeletingWithATrailingSlashRemovesALinkNotWhatItNames) {
  write_text(root_ / "outside" / "keep.txt", "keep");
  stdfs::create_directory_symlink(root_ / "outside", root_ / "link");
  write_text(root_ / "tree" / "a.txt", "a");
  // With a trailing slash the system resolves the link to the folder it names. The slash must be
  // stripped first, or the deletion would act on outside instead of the link.
  EXPECT_EQ(answer("sftp_remove_local", {{"path", at("link") + "/"}}), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::is_symlink(root_ / "link"));
  EXPECT_EQ(file_contents(root_ / "outside/keep.txt"), "keep");
  EXPECT_EQ(answer("sftp_remove_local", {{"path", at("tree") + "//"}}), json({{"ok", nullptr}}));
  EXPECT_FALSE(stdfs::exists(root_ / "tree"));
}

TEST_F(LocalTreeCommands, TheDeletionResultLineEscapesTheQuotesOfAPath) {
  const std::string path = at("say \"hi\"");
  auto missing = answer("sftp_remove_local", {{"path", path}});
  ASSERT_TRUE(missing.contains("error")) << missing;
  // Ending the bridge first ensures that it has finished writing its log before the file is read.
  EXPECT_EQ(bridge_.close_and_wait(), 0);
  std::ifstream file(home_.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The log puts the message between quotes, so the quotes in the path appear with a backslash
  // before each: say \"hi\".
  EXPECT_NE(log.find("sftp_remove_local result: Err(\"Failed to stat local item '" + at("say \\\"hi\\\"") + "': "),
            std::string::npos)
      << log;
}

// The system would take such a path cut short at the NUL byte: a file or a whole tree that
// the path only begins with.
TEST_F(LocalTreeCommands, DeletionRefusesAPathHoldingANulByte) {
  write_text(root_ / "precious.txt", "keep");
  write_text(root_ / "dir" / "x", "x");
  // The lengths are given because a string built from a bare literal would end at its first NUL: 5
  // is the NUL plus ".bak", 3 the NUL plus "/x". Cut short, these paths would name precious.txt
  // and the whole dir tree.
  for (const std::string& path : {at("precious.txt") + std::string("\0.bak", 5), at("dir") + std::string("\0/x", 3)}) {
    // The answer, like every local command's, quotes the path as far as the NUL byte.
    const auto refused = answer("sftp_remove_local", {{"path", path}});
    EXPECT_TRUE(refused.value("error", "").starts_with("Invalid local path '" + path.substr(0, path.find('\0'))))
        << refused;
  }
  EXPECT_EQ(file_contents(root_ / "precious.txt"), "keep");
  EXPECT_EQ(file_contents(root_ / "dir" / "x"), "x");
}

}  // namespace
}  // namespace brinvale

// The remote single-item commands through the bridge against each test server: whole-file
// reads and writes with their limits, creating and renaming items, symbolic links,
// permissions, the connection check and unknown session ids.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/remote_session_fixture.h"
#include "support/peer_capabilities.h"
#include "support/files.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::file_contents;
using testing::RemoteSessionTest;

// False for an answer without an error, so a call that unexpectedly succeeds fails the check.
// rfind with position 0 matches only at the very start; what follows is left open because its
// wording may come from the server.
bool starts_with(const json& answer, const std::string& prefix) {
  return answer.contains("error") && answer["error"].get<std::string>().rfind(prefix, 0) == 0;
}

class RemoteItemsTest : public RemoteSessionTest {
 protected:
  // Creates the file through the fixture first and then refills it. Truncating keeps the existing
  // file and its owner, where a new file would belong to the test process.
  stdfs::path make_sized(const std::string& name, std::uintmax_t size) const {
    const stdfs::path path = make_file(name);
    std::string block(1 << 20, 'x');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uintmax_t done = 0; done < size;) {
      // Writes blocks of 1 MiB and cuts the last one short: a size of 10485761 takes ten full
      // blocks and then a single byte.
      const auto n = std::min<std::uintmax_t>(block.size(), size - done);
      out.write(block.data(), static_cast<std::streamsize>(n));
      done += n;
    }
    return path;
  }
};

// These tests run against the one server kind named here; the folder refusals further down have
// their own suite for all kinds.
INSTANTIATE_TEST_SUITE_P(Peers, RemoteItemsTest, ::testing::Values(testing::PeerKind::Sshd), testing::PeerName());

TEST_P(RemoteItemsTest, TextReadsStopAtTenMebibytes) {
  // 10485760 is 10 * 1024 * 1024. The pair checks that the limit itself is still allowed and that
  // one byte more is refused.
  const auto exact = make_sized("exact", 10485760);
  const auto over = make_sized("over", 10485761);
  const json read = call("sftp_read_file_text", {{"path", on_server(exact)}});
  // Cuts the text printed on failure, which could otherwise be the whole ten-mebibyte answer.
  ASSERT_TRUE(read.contains("ok")) << read.dump().substr(0, 200);
  EXPECT_EQ(read["ok"].get<std::string>().size(), 10485760u);
  EXPECT_EQ(call("sftp_read_file_text", {{"path", on_server(over)}}), error("File exceeds 10 MB text editor limit"));
}

TEST_P(RemoteItemsTest, ByteReadsStopAtTwentyFiveMebibytesAndCrossAsBytes) {
  const auto exact = make_sized("exact", 26214400);
  const auto over = make_sized("over", 26214401);
  const json read = call("sftp_read_file_binary", {{"path", on_server(exact)}});
  ASSERT_TRUE(read.contains("bytes")) << read.dump().substr(0, 200);
  // 26214400 is 3 * 8738133 + 1. The full groups give 34952532 characters, and the one byte left
  // over gives a padded group of 4, so 34952536 in all.
  EXPECT_EQ(read["bytes"].get<std::string>().size(), 26214400u / 3 * 4 + 4);  // Base64 of 26214400 bytes
  EXPECT_EQ(call("sftp_read_file_binary", {{"path", on_server(over)}}), error("File exceeds 25 MB in-memory limit"));
  // Over the text limit is fine for bytes.
  EXPECT_TRUE(call("sftp_read_file_binary", {{"path", on_server(make_sized("text-over", 10485761))}}).contains("bytes"));
}

TEST_P(RemoteItemsTest, ReadsAndWritesWholeFiles) {
  make_file("latin1", "caf\xe9");
  make_file("empty");
  make_file("old", "a long old content");
  // The calls are made while this vector is built, and the answers are checked afterwards by
  // index, so the order of the entries must match the checks.
  const std::vector<std::pair<std::string, json>> cases = {
      {"sftp_read_file_text latin1", call("sftp_read_file_text", {{"path", at("latin1")}})},
      {"sftp_read_file_binary latin1", call("sftp_read_file_binary", {{"path", at("latin1")}})},
      {"sftp_read_file_text empty", call("sftp_read_file_text", {{"path", at("empty")}})},
      {"sftp_read_file_binary empty", call("sftp_read_file_binary", {{"path", at("empty")}})},
  };
  // Unlike the local text read, which fails on malformed UTF-8, the remote one replaces the byte:
  // E9 comes back as EF BF BD. The byte read below still returns the original.
  EXPECT_EQ(cases[0].second, ok("caf\xef\xbf\xbd"));
  EXPECT_EQ(cases[1].second, json({{"bytes", "Y2Fm6Q=="}}));
  EXPECT_EQ(cases[2].second, ok(""));
  EXPECT_EQ(cases[3].second, json({{"bytes", ""}}));

  EXPECT_EQ(call("sftp_write_file_text", {{"path", at("new.txt")}, {"content", "h\xc3\xa9llo\n"}}), ok(nullptr));
  EXPECT_EQ(file_contents(root_ / "new.txt"), "h\xc3\xa9llo\n");
  // The new content is shorter than the old on purpose. Without truncation the file would read
  // "shortg old content".
  EXPECT_EQ(call("sftp_write_file_text", {{"path", at("old")}, {"content", "short"}}), ok(nullptr));
  EXPECT_EQ(file_contents(root_ / "old"), "short");
  // Empty content is a real write that leaves an empty file, not a request to do nothing.
  EXPECT_EQ(call("sftp_write_file_text", {{"path", at("old")}, {"content", ""}}), ok(nullptr));
  EXPECT_EQ(stdfs::file_size(root_ / "old"), 0u);

  EXPECT_TRUE(starts_with(call("sftp_read_file_text", {{"path", at("none")}}),
                          "Failed to open remote file '" + at("none") + "': "));
  // Writing a file does not create missing parent folders, in contrast to sftp_create_remote_dir.
  EXPECT_TRUE(starts_with(call("sftp_write_file_text", {{"path", at("no/dir/f")}, {"content", "x"}}),
                          "Failed to create/open remote file '" + at("no/dir/f") + "': "));
  // Paths go to the server as sent: blanks are part of the name.
  EXPECT_TRUE(starts_with(call("sftp_read_file_text", {{"path", " " + at("latin1")}}), "Failed to open remote file"));
}

TEST_P(RemoteItemsTest, CreatesFoldersWithMissingParentsAndReportsRefusals) {
  EXPECT_EQ(call("sftp_create_remote_dir", {{"path", at("a/b/c")}}), ok(nullptr));
  EXPECT_TRUE(stdfs::is_directory(root_ / "a/b/c"));
  EXPECT_EQ(call("sftp_create_remote_dir", {{"path", at("a/b/c")}}), ok(nullptr));  // exists already
  // Combines several forms in one path: outer blanks, a doubled separator, a trailing one, and
  // backslashes in place of slashes. All of them must come down to x/y/z.
  std::string backslashed = "  " + at("x/y//z/") + "  ";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(call("sftp_create_remote_dir", {{"path", backslashed}}), ok(nullptr));
  EXPECT_TRUE(stdfs::is_directory(root_ / "x/y/z"));
  // Nothing is left to create once blanks and separators are removed, and that counts as success.
  for (const char* nothing : {"", "   ", "///"}) {
    EXPECT_EQ(call("sftp_create_remote_dir", {{"path", nothing}}), ok(nullptr)) << nothing;
  }

  make_file("file", "keep");
  // An existing folder is accepted, but an existing file of that name is not, and it must keep its
  // content.
  EXPECT_TRUE(starts_with(call("sftp_create_remote_dir", {{"path", at("file")}}),
                          "Failed to create remote directory '" + at("file") + "': "));
  EXPECT_EQ(file_contents(root_ / "file"), "keep");
}

// A folder the server refuses to make is an error on every kind of server, never an ok for
// nothing made.
class RemoteFolderRefusals : public RemoteItemsTest {};

INSTANTIATE_TEST_SUITE_P(Peers, RemoteFolderRefusals, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

TEST_P(RemoteFolderRefusals, AFolderInAFolderClosedToTheUserIsRefused) {
  // A server kind without this capability cannot show the refusal, so the test ends before making
  // anything.
  if (testing::lacks(GetParam(), testing::Capability::ClosedFolders)) return;
  const stdfs::path locked = root_ / "locked";
  // Made directly and not through make_dir, so it stays with the user running the test. Mode 0755
  // then lets the login user enter the folder but not write to it.
  stdfs::create_directory(locked);  // root's, not writable by the login user
  ::chmod(locked.c_str(), 0755);
  // The first name lacks two levels and the second one level. In both cases the error must quote
  // the full path asked for, not the level at which creation stopped.
  for (const std::string name : {"locked/sub/deeper", "locked/one"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(starts_with(call("sftp_create_remote_dir", {{"path", at(name)}}),
                            "Failed to create remote directory '" + at(name) + "': "));
  }
  // Shows that no part of the deeper path was left behind.
  EXPECT_TRUE(stdfs::is_empty(locked));
  // A folder that is there already is no refusal.
  make_dir("there");
  EXPECT_EQ(call("sftp_create_remote_dir", {{"path", at("there")}}), ok(nullptr));
}

TEST_P(RemoteItemsTest, CreatesAndRenamesFiles) {
  EXPECT_EQ(call("sftp_create_remote_file", {{"path", at("n.txt")}, {"overwrite", false}}), ok(nullptr));
  EXPECT_TRUE(stdfs::is_regular_file(root_ / "n.txt"));
  make_file("full", "content");
  make_dir("folder");
  // A folder blocks the name just as a file does, and the message says "File" for both.
  for (const char* name : {"full", "folder"}) {
    // Null counts as false here, so it must not let an existing file be emptied.
    for (const json& overwrite : {json(false), json(nullptr)}) {
      EXPECT_EQ(call("sftp_create_remote_file", {{"path", at(name)}, {"overwrite", overwrite}}),
                error("File '" + at(name) + "' already exists on remote server"));
    }
  }
  EXPECT_EQ(file_contents(root_ / "full"), "content");
  // Overwriting does not keep the old content: the 7 bytes of "full" become 0.
  EXPECT_EQ(call("sftp_create_remote_file", {{"path", at("full")}, {"overwrite", true}}), ok(nullptr));
  EXPECT_EQ(stdfs::file_size(root_ / "full"), 0u);
  // Leaves `overwrite` out altogether, so the failure expected here comes from the missing folder
  // and not from a missing argument.
  EXPECT_TRUE(starts_with(call("sftp_create_remote_file", {{"path", at("no/such/f")}}),
                          "Failed to create remote file '" + at("no/such/f") + "': "));

  make_file("from", "moved");
  // The target lies in another folder, so a rename also serves as a move.
  EXPECT_EQ(call("sftp_rename_remote", {{"oldPath", at("from")}, {"newPath", at("folder/to")}}), ok(nullptr));
  EXPECT_FALSE(stdfs::exists(root_ / "from"));
  EXPECT_EQ(file_contents(root_ / "folder/to"), "moved");
  // The source is gone since the rename above, so the same oldPath now has to fail.
  EXPECT_TRUE(starts_with(call("sftp_rename_remote", {{"oldPath", at("from")}, {"newPath", at("again")}}),
                          "Failed to rename remote item: "));
}

TEST_P(RemoteItemsTest, CreatesAndResolvesSymbolicLinks) {
  make_dir("dir");
  make_file("file", "x");
  EXPECT_EQ(call("sftp_create_remote_symlink", {{"target", "dir"}, {"linkPath", at("to_dir")}}), ok(nullptr));
  // The target holds a quote, blanks and a shell substitution, and must be stored literally. The
  // blanks around linkPath are dropped, while the one inside "odd link" stays.
  EXPECT_EQ(call("sftp_create_remote_symlink", {{"target", "it's $(here)"}, {"linkPath", "  " + at("odd link") + " "}}),
            ok(nullptr));
  EXPECT_EQ(stdfs::read_symlink(root_ / "odd link"), "it's $(here)");
  // Backslashes in a target become slashes. The target is relative to the link's own folder, so
  // dir/up leads to the file in the root.
  EXPECT_EQ(call("sftp_create_remote_symlink", {{"target", "..\\file"}, {"linkPath", at("dir/up")}}), ok(nullptr));
  EXPECT_EQ(stdfs::read_symlink(root_ / "dir/up"), "../file");
  const json exists = call("sftp_create_remote_symlink", {{"target", "dir"}, {"linkPath", at("file")}});
  EXPECT_TRUE(starts_with(exists, "Failed to create remote symlink: ")) << exists;
  // The reason has to be passed on as well, since the prefix alone does not tell the user that the
  // name is taken.
  EXPECT_NE(exists["error"].get<std::string>().find("File exists"), std::string::npos) << exists;
  stdfs::create_symlink("nowhere", root_ / "dangling");

  // Resolved paths come back with links removed, so the expected root must be canonical too, in
  // case the temporary folder is itself reached through a link.
  const std::string root = on_server(stdfs::canonical(root_));
  EXPECT_EQ(call("sftp_resolve_remote_symlink", {{"path", at("to_dir")}, {"symlinkTarget", "dir"}}),
            ok({{"resolved_path", root + "/dir"}, {"is_dir", true}}));
  EXPECT_EQ(call("sftp_resolve_remote_symlink", {{"path", " " + at("dir/up") + " "}}),
            ok({{"resolved_path", root + "/file"}, {"is_dir", false}}));
  // A path that is no link resolves to itself.
  EXPECT_EQ(call("sftp_resolve_remote_symlink", {{"path", at("file")}, {"symlinkTarget", nullptr}}),
            ok({{"resolved_path", root + "/file"}, {"is_dir", false}}));
  // The message names the full missing target even when symlinkTarget is blank or null, so it
  // cannot depend on the caller supplying it.
  for (const json& target : {json("nowhere"), json("  "), json(nullptr)}) {
    SCOPED_TRACE(target.dump());
    EXPECT_TRUE(starts_with(call("sftp_resolve_remote_symlink", {{"path", at("dangling")}, {"symlinkTarget", target}}),
                            "Target '" + root + "/nowhere' is missing or inaccessible: "));
  }
  EXPECT_EQ(call("sftp_resolve_remote_symlink", {{"path", "  "}}), error("Empty symlink path"));
}

TEST_P(RemoteItemsTest, ChangesPermissionsOfOneItemOrATree) {
  // Lies outside the tree but is reached by a link inside it. Changing permissions through a link
  // would alter this file, so its mode shows whether the recursion left links alone.
  make_file("outside", "o");
  ::chmod((root_ / "outside").c_str(), 0644);
  // Rebuilds the tree from nothing with known modes, so that one case's changes cannot pass for
  // the next one's.
  auto tree = [&] {
    stdfs::remove_all(root_ / "t");
    for (const char* dir : {"t", "t/sub"}) ::chmod(make_dir(dir).c_str(), 0755);
    for (const char* file : {"t/f1", "t/sub/f2"}) ::chmod(make_file(file).c_str(), 0644);
    stdfs::create_symlink("../outside", root_ / "t/sub/link");
    own(root_ / "t/sub/link");
  };
  // `dirs` and `files` are the modes expected afterwards, not the ones requested.
  struct Case {
    json target_type;
    mode_t dirs;
    mode_t files;
  };
  // With "files" the folders stay 0755, and with "dirs" the files stay 0644. Null and the unknown
  // "FILES" both act like "all", which also shows that the match is case-sensitive.
  const std::vector<Case> cases = {
      {"files", 0755, 0600}, {"dirs", 0700, 0644}, {"all", 0711, 0711}, {nullptr, 0711, 0711}, {"FILES", 0711, 0711},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target_type.dump());
    tree();
    // A different value is requested per target type, chosen to differ from the starting modes
    // 0755 and 0644, so a change to the wrong kind of item is visible.
    const mode_t value = c.target_type == "files" ? 0600 : c.target_type == "dirs" ? 0700 : 0711;
    EXPECT_EQ(call("sftp_set_permissions",
                   {{"path", at("t/")}, {"permissions", value}, {"recursive", true}, {"targetType", c.target_type}}),
              ok(nullptr));
    for (const char* dir : {"t", "t/sub"}) EXPECT_EQ(mode_of(root_ / dir) & 07777, c.dirs) << dir;
    for (const char* file : {"t/f1", "t/sub/f2"}) EXPECT_EQ(mode_of(root_ / file) & 07777, c.files) << file;
    EXPECT_EQ(mode_of(root_ / "outside") & 07777, 0644u);
  }

  tree();
  // Without recursion the target type has no effect: "files" is given, yet the folder itself
  // changes to 0700 and the file in it keeps 0644.
  EXPECT_EQ(call("sftp_set_permissions",
                 {{"path", at("t")}, {"permissions", 0700}, {"recursive", false}, {"targetType", "files"}}),
            ok(nullptr));
  EXPECT_EQ(mode_of(root_ / "t") & 07777, 0700u);
  EXPECT_EQ(mode_of(root_ / "t/f1") & 07777, 0644u);
}

TEST_P(RemoteItemsTest, RecursiveChangesStartAtFilesAndAtLinksToFolders) {
  const stdfs::path file = make_file("single");
  // When the start is a file, "dirs" matches nothing: the answer is still ok and the mode stays
  // 0644, while "files" and "all" set 0600.
  for (const auto& [target_type, expected] : std::vector<std::pair<json, mode_t>>{
           {"dirs", 0644}, {"files", 0600}, {"all", 0600}}) {
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(call("sftp_set_permissions",
                   {{"path", on_server(file)}, {"permissions", 0600}, {"recursive", true}, {"targetType", target_type}}),
              ok(nullptr));
    EXPECT_EQ(mode_of(file) & 07777, expected) << target_type;
  }
  ::chmod(make_dir("real").c_str(), 0755);
  const stdfs::path inner = make_file("real/inner");
  ::chmod(inner.c_str(), 0644);
  // A link given as the starting path is followed into its folder, whereas a link met during the
  // recursion is left alone, as the previous test shows.
  stdfs::create_symlink("real", root_ / "door");
  own(root_ / "door");
  EXPECT_EQ(call("sftp_set_permissions",
                 {{"path", at("door")}, {"permissions", 0640}, {"recursive", true}, {"targetType", "files"}}),
            ok(nullptr));
  EXPECT_EQ(mode_of(inner) & 07777, 0640u);
  // The folder behind the link keeps its mode because only files were asked for.
  EXPECT_EQ(mode_of(root_ / "real") & 07777, 0755u);
}

TEST_P(RemoteItemsTest, PermissionChangesReportWhatTheyCouldNotChange) {
  for (const char* dir : {"t", "t/sub"}) ::chmod(make_dir(dir).c_str(), 0755);
  const stdfs::path mine = make_file("t/sub/mine");
  const stdfs::path roots = root_ / "t/roots";
  // Created without the fixture's make_file, which is what leaves it with the other owner.
  std::ofstream(roots).put('r');  // root's: the login user may not change it
  ::chmod(roots.c_str(), 0644);

  // One failure does not stop the recursion. The answer is an error all the same, giving the
  // number of failed items and the path of the one that failed.
  const json answer = call("sftp_set_permissions", {{"path", at("t")}, {"permissions", 0750}, {"recursive", true}});
  EXPECT_TRUE(starts_with(answer, "Failed to set permissions on 1 item(s) under '" + at("t") + "': '" + on_server(roots) +
                                      "': "))
      << answer;
  EXPECT_EQ(mode_of(mine) & 07777, 0750u);  // the rest still changed
  EXPECT_EQ(mode_of(roots) & 07777, 0644u);

  // A missing starting path gets the plain message with no item count, whether or not the change
  // is recursive.
  for (const bool recursive : {true, false}) {
    EXPECT_TRUE(starts_with(
        call("sftp_set_permissions", {{"path", at("gone")}, {"permissions", 0700}, {"recursive", recursive}}),
        "Failed to set permissions on '" + at("gone") + "': "))
        << recursive;
  }
}

TEST_P(RemoteItemsTest, PingAnswersWhetherTheSessionCanWork) {
  EXPECT_EQ(call("sftp_ping", json::object()), ok(true));
  // An unknown session is a normal "false" here and not an error, unlike the commands in the next
  // test.
  EXPECT_EQ(call("sftp_ping", {{"sessionId", "no-such-session"}}), ok(false));
  // Uses a second session so that closing it leaves the fixture's own session open.
  const std::string other = peer_->connect(*bridge_, ++id_);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(call("sftp_ping", {{"sessionId", other}}), ok(true));
  EXPECT_EQ(call(peer_->disconnect_command(), {{"sessionId", other}}), ok(nullptr));
  // The same id that answered true two calls earlier must answer false once it has been
  // disconnected.
  EXPECT_EQ(call("sftp_ping", {{"sessionId", other}}), ok(false));
}

TEST_P(RemoteItemsTest, UnknownSessionIdsAreNotFound) {
  // Carries the "ftp-" prefix but belongs to no open session, which matters for the symlink case
  // at the end.
  const std::string id = "ftp-00000000-0000-4000-8000-000000000000";
  const std::string missing = "Session '" + id + "' not found";
  // The arguments are complete, so the unknown session is what each call has to report. The
  // permission value 420 is 0644 in decimal.
  const std::vector<std::pair<std::string, json>> cases = {
      {"sftp_list_remote", {{"path", "/"}}},
      {"sftp_canonicalize_remote", {{"path", "."}}},
      {"sftp_read_file_text", {{"path", "/f"}}},
      {"sftp_write_file_text", {{"path", "/f"}, {"content", ""}}},
      {"sftp_read_file_binary", {{"path", "/f"}}},
      {"sftp_create_remote_dir", {{"path", "/d"}}},
      {"sftp_create_remote_file", {{"path", "/f"}}},
      {"sftp_rename_remote", {{"oldPath", "/a"}, {"newPath", "/b"}}},
      {"sftp_resolve_remote_symlink", {{"path", "/l"}}},
      {"sftp_set_permissions", {{"path", "/f"}, {"permissions", 420}, {"recursive", false}}},
  };
  // Copies each pair, because the session id is added to the arguments.
  for (auto [cmd, args] : cases) {
    args["sessionId"] = id;
    EXPECT_EQ(call(cmd, args), error(missing)) << cmd;
  }
  // Symlink creation answers differently for the same id: it reports the missing FTP support
  // although no such session exists, so the decision rests on the id and not on a session that was
  // found.
  EXPECT_EQ(call("sftp_create_remote_symlink", {{"sessionId", id}, {"target", "a"}, {"linkPath", "/l"}}),
            error("Symlink creation is not supported on FTP sessions"));
}

}  // namespace
}  // namespace brinvale

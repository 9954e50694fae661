// The file commands on FTP sessions through the bridge, against vsftpd over plain FTP and over
// explicit FTPS (TLS session reuse required): what FTP answers in its own way (records
// without times, permission bits only, folder creation that reports no refusal, no links),
// opening and closing sessions, and the listings over MLSD (pyftpdlib) or LIST.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <fstream>
#include <set>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/remote_session_fixture.h"
#include "support/ftp_peers.h"
#include "support/ssh_bridge.h"
#include "support/trees.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::PeerKind;
using testing::RemoteSessionTest;

using testing::find_entry;
using testing::names_of;

// Adds nothing to the base; it gives this suite a name of its own, so that the instantiation below
// runs it against the two vsftpd peers only. The tests send commands through the bridge and then
// look at the served folder, root_, directly on disk, so an answer of success is checked against
// what really happened.
class FtpSessionTest : public RemoteSessionTest {};

INSTANTIATE_TEST_SUITE_P(Peers, FtpSessionTest, ::testing::Values(PeerKind::VsftpdPlain, PeerKind::VsftpdTls),
                         testing::PeerName());

// (The listing's order and records are rows of browse_remote_listing_test.cpp, over every peer.)
TEST_P(FtpSessionTest, AnEmptyPathListsTheFolderListedLastAndAMissingFolderIsRefused) {
  // This listing makes the test's folder the cached one, which the empty path below relies on.
  ASSERT_TRUE(call("sftp_list_remote", {{"path", at("")}}).contains("ok"));
  const std::string folder = on_server(root_);
  // The login folder, and a folder that is not there (the cached folder stays).
  const passwd* user = ::getpwnam(testing::SshdPeer::kUser);
  ASSERT_NE(user, nullptr);
  const std::string missing = folder + "/nope";
  // The error carries the server's own reply, code and text. The failed change of folder must
  // leave the cached folder alone, which the next listing shows.
  EXPECT_EQ(call("sftp_list_remote", {{"path", missing}}),
            error("Failed to change directory to '" + missing + "': [550] Failed to change directory."));
  // A listing answers a pair: the folder it listed at index 0 and the entries at index 1. With an
  // empty path, index 0 tells which folder was cached.
  const json again = call("sftp_list_remote", {{"path", ""}});
  ASSERT_TRUE(again.contains("ok")) << again;
  EXPECT_EQ(again["ok"][0], folder);  // the folder listed last
  // "." is answered with the cached folder.
  EXPECT_EQ(call("sftp_canonicalize_remote", {{"path", "."}}), ok(folder));
  // Another path comes back as it was given, with its blanks and its trailing slash, since blanks
  // can belong to a name.
  EXPECT_EQ(call("sftp_canonicalize_remote", {{"path", " docs/ "}}), ok(" docs/ "));
}

TEST_P(FtpSessionTest, ReadsWritesCreatesRenamesAndDeletes) {
  const std::string file = at("note.txt");
  // The é takes two bytes in UTF-8, so 7 bytes are sent for 6 characters. Reading the file from
  // disk as well as through the session shows that neither direction changes them.
  EXPECT_EQ(call("sftp_write_file_text", {{"path", file}, {"content", "héllo\n"}}), ok(nullptr));
  EXPECT_EQ(testing::file_contents(root_ / "note.txt"), "héllo\n");
  EXPECT_EQ(call("sftp_read_file_text", {{"path", file}}), ok("héllo\n"));
  const json bytes = call("sftp_read_file_binary", {{"path", file}});
  ASSERT_TRUE(bytes.contains("ok") || bytes.contains("bytes")) << bytes;

  // Without "overwrite" an existing file is refused, and its content is still there for the next
  // step.
  EXPECT_EQ(call("sftp_create_remote_file", {{"path", file}}),
            error("File '" + file + "' already exists on remote server"));
  // With "overwrite" the file is emptied: its size goes from 7 bytes to 0.
  EXPECT_EQ(call("sftp_create_remote_file", {{"path", file}, {"overwrite", true}}), ok(nullptr));
  EXPECT_EQ(stdfs::file_size(root_ / "note.txt"), 0U);
  EXPECT_EQ(call("sftp_create_remote_file", {{"path", at("empty")}}), ok(nullptr));
  EXPECT_TRUE(stdfs::is_regular_file(root_ / "empty"));

  // One call makes the missing parents too. The rename below moves the file into "a", so it has to
  // come after this.
  EXPECT_EQ(call("sftp_create_remote_dir", {{"path", at("a/b/c")}}), ok(nullptr));
  EXPECT_TRUE(stdfs::is_directory(root_ / "a" / "b" / "c"));
  EXPECT_EQ(call("sftp_rename_remote", {{"oldPath", file}, {"newPath", at("a/moved.txt")}}), ok(nullptr));
  EXPECT_TRUE(stdfs::exists(root_ / "a" / "moved.txt"));
  // A rename in FTP is RNFR for the old name and then RNTO for the new one. A missing source is
  // refused at the first, and that reply is the one shown.
  EXPECT_EQ(call("sftp_rename_remote", {{"oldPath", at("gone")}, {"newPath", at("x")}}),
            error("Failed to rename item: [550] RNFR command failed."));

  const std::string missing = at("missing");
  const json read_missing = call("sftp_read_file_text", {{"path", missing}});
  EXPECT_EQ(read_missing, error("Failed to retrieve file '" + missing + "': [550] Failed to open file."));

  EXPECT_EQ(call("sftp_remove_remote_file", {{"path", at("empty")}}), ok(nullptr));
  EXPECT_FALSE(stdfs::exists(root_ / "empty"));
}

TEST_P(FtpSessionTest, RefusesControlCharactersInEveryArgument) {
  // FTP commands are lines of text. A path with a line break in it would end its command early,
  // and the server would read the rest as a command of its own.
  const std::string refused = "Invalid path: contains control characters";
  // The length 8 is needed for the last string: without it the constructor would stop at the NUL
  // and give "/tmp/x", a harmless path.
  for (const std::string& bad : {at("a\r\nDELE x"), at("b\nc"), std::string("/tmp/x\0y", 8)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(call("sftp_read_file_text", {{"path", bad}}), error(refused));
    EXPECT_EQ(call("sftp_write_file_text", {{"path", bad}, {"content", "x"}}), error(refused));
    EXPECT_EQ(call("sftp_create_remote_file", {{"path", bad}}), error(refused));
    EXPECT_EQ(call("sftp_set_permissions", {{"path", bad}, {"permissions", 0644}, {"recursive", false}}),
              error(refused));
    // Only the new name is bad here, so both arguments of a rename have to be checked before the
    // first command goes out.
    EXPECT_EQ(call("sftp_rename_remote", {{"oldPath", at("x")}, {"newPath", bad}}), error(refused));
    EXPECT_EQ(call("sftp_create_remote_dir", {{"path", bad}}), error(refused));
    // The good path comes first, so a check made path by path while sending would already have
    // made "fine".
    EXPECT_EQ(call("sftp_batch_create_remote_dirs", {{"paths", {at("fine"), bad}}}), error(refused));
  }
  EXPECT_FALSE(stdfs::exists(root_ / "fine"));  // the batch was refused before anything was sent
  // An empty path means the cached folder in a listing, but a change of permissions refuses it
  // instead of applying to that folder.
  EXPECT_EQ(call("sftp_set_permissions", {{"path", ""}, {"permissions", 0644}, {"recursive", false}}),
            error("Invalid path: empty remote path"));
  // The server's own record of commands shows that the tail of the first bad path did not arrive
  // as a command.
  for (const auto& command : peer_->vsftpd()->commands()) {
    EXPECT_EQ(command.find("DELE x"), std::string::npos) << command;
  }
}

TEST_P(FtpSessionTest, ChangesPermissionsOfOneItemOrATreeLeavingLinksAlone) {
  const stdfs::path file = make_file("one", "1");
  // 0100600 carries the file type bits of a regular file above the permission bits, as a mode from
  // stat does. Only the lower part may reach the server, so the result is 0600.
  EXPECT_EQ(call("sftp_set_permissions", {{"path", at("one")}, {"permissions", 0100600}, {"recursive", false}}),
            ok(nullptr));
  EXPECT_EQ(mode_of(file) & 07777, 0600U);

  make_dir("t");
  make_dir("t/sub");
  make_file("t/f1", "x");
  make_file("t/sub/f2", "x");
  const stdfs::path outside = make_file("outside", "x");
  ::chmod(outside.c_str(), 0644);
  // chmod on a link changes the file it points to. A walk that treated the link as a file would
  // therefore change "outside", which lies beyond the tree.
  stdfs::create_symlink(outside, root_ / "t" / "sub" / "link");
  own(root_ / "t" / "sub" / "link");
  struct Case {
    std::string targets;
    mode_t mode;
  };
  // The order matters, since each case starts from the modes the one before it left. After "files"
  // sub is 0755 and f2 is 0600; after "dirs" they are 0700 and 0600; after "all" both are 0750.
  for (const Case& c : {Case{"files", 0600}, Case{"dirs", 0700}, Case{"all", 0750}}) {
    SCOPED_TRACE(c.targets);
    EXPECT_EQ(call("sftp_set_permissions",
                   {{"path", at("t")}, {"permissions", c.mode}, {"recursive", true}, {"targetType", c.targets}}),
              ok(nullptr));
    const mode_t dirs = c.targets == "files" ? 0755 : c.mode;  // the folders keep 0755 until "dirs"
    const mode_t files = c.targets == "dirs" ? 0600 : c.mode;  // the files keep the last change
    EXPECT_EQ(mode_of(root_ / "t" / "sub") & 0777, c.targets == "all" ? c.mode : dirs);
    EXPECT_EQ(mode_of(root_ / "t" / "sub" / "f2") & 0777, files);
  }
  EXPECT_EQ(mode_of(outside) & 0777, 0644U);  // the link's target is untouched

  // An item the login user may not change is named; the rest still change.
  const stdfs::path roots = root_ / "t" / "roots";
  // This file is not handed to the login user, so the server refuses that user's SITE CHMOD on it.
  std::ofstream(roots).put('r');
  ::chmod(roots.c_str(), 0644);
  // No target type is given, and both kinds of item are changed. The error counts the refused
  // items and names the one with its reply.
  EXPECT_EQ(call("sftp_set_permissions", {{"path", at("t")}, {"permissions", 0700}, {"recursive", true}}),
            error("Failed to set permissions on 1 item(s) under '" + at("t") + "': '" + at("t/roots") +
                  "': [550] SITE CHMOD command failed."));
  // f2 went from 0750 to 0700 although another item of the tree was refused, so the work done on
  // the rest stands even when the answer is an error.
  EXPECT_EQ(mode_of(root_ / "t" / "sub" / "f2") & 0777, 0700U);
  EXPECT_EQ(mode_of(roots) & 0777, 0644U);
  const std::string missing = at("nope");
  // A single item that fails has its own wording, without the count of the recursive form.
  EXPECT_EQ(call("sftp_set_permissions", {{"path", missing}, {"permissions", 0644}, {"recursive", false}}),
            error("Failed to change permissions on '" + missing + "': [550] SITE CHMOD command failed."));
}

TEST_P(FtpSessionTest, DeletesTreesRemovingLinksWithoutFollowingThem) {
  make_dir("tree");
  make_dir("tree/a");
  make_dir("tree/a/b");
  make_file("tree/a/b/deep", "x");
  make_file("tree/top", "x");
  const stdfs::path keep = make_dir("keep");
  make_file("keep/precious", "x");
  // The link inside the tree points to a folder outside it. A deletion that entered the link would
  // remove "precious".
  stdfs::create_symlink(keep, root_ / "tree" / "a" / "to_keep");
  own(root_ / "tree" / "a" / "to_keep");
  EXPECT_EQ(call("sftp_remove_remote_dir", {{"path", at("tree")}}), ok(nullptr));
  // symlink_status looks at the item itself, so a link left behind would count as existing even if
  // its target were gone.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root_ / "tree")));
  EXPECT_TRUE(stdfs::exists(root_ / "keep" / "precious"));
}

TEST_P(FtpSessionTest, ResolvesLinksByChangingIntoThemAndRefusesToMakeThem) {
  make_dir("real");
  make_file("file.txt", "x");
  stdfs::create_symlink("real", root_ / "to_real");
  own(root_ / "to_real");
  stdfs::create_symlink("file.txt", root_ / "to_file");
  own(root_ / "to_file");
  stdfs::create_symlink("nowhere", root_ / "dangling");
  own(root_ / "dangling");
  const auto resolved = [&](const std::string& path, const json& target) {
    return call("sftp_resolve_remote_symlink", {{"path", path}, {"symlinkTarget", target}});
  };
  // The server can change into a link to a folder, and the answer gives the real folder with
  // is_dir true.
  EXPECT_EQ(resolved(at("to_real"), "real"), ok({{"resolved_path", at("real")}, {"is_dir", true}}));
  // A link to a file cannot be entered, so the relative target is placed beside the link and
  // is_dir is false.
  EXPECT_EQ(resolved(at("to_file"), "file.txt"), ok({{"resolved_path", at("file.txt")}, {"is_dir", false}}));
  // With nothing at the target the answer falls back to the path of the link itself, and is_dir is
  // false as for a file.
  EXPECT_EQ(resolved(at("dangling"), "nowhere"), ok({{"resolved_path", at("dangling")}, {"is_dir", false}}));
  EXPECT_EQ(call("sftp_create_remote_symlink", {{"target", "real"}, {"linkPath", at("new_link")}}),
            error("Symlink creation is not supported on FTP sessions"));
  // The working folder is where it was: a listing of "" still names the test's folder.
  ASSERT_TRUE(call("sftp_list_remote", {{"path", at("")}}).contains("ok"));
  // The resolve is repeated after the listing on purpose. If it left the connection in "real", the
  // empty path on the next line would list that folder instead of the test's.
  EXPECT_TRUE(resolved(at("to_real"), "real").contains("ok"));
  EXPECT_EQ(call("sftp_list_remote", {{"path", ""}})["ok"][0], on_server(root_));
}

TEST_P(FtpSessionTest, ChecksumsReadTheFileOverTheConnection) {
  make_file("sum", "");
  make_file("abc", "abc");
  // The digest of no bytes at all: an empty file has to give a result and not an error. The
  // algorithm is named in capitals here and in small letters below, and both are understood.
  EXPECT_EQ(call("sftp_calculate_remote_checksum", {{"path", at("sum")}, {"algorithm", "MD5"}}),
            ok("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(call("sftp_calculate_remote_checksum", {{"path", at("abc")}, {"algorithm", "sha256"}}),
            ok("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  const json missing = call("sftp_calculate_remote_checksum", {{"path", at("none")}, {"algorithm", "md5"}});
  ASSERT_TRUE(missing.contains("error")) << missing;
  // Only the reply code is looked for, so the wording around it may change.
  EXPECT_NE(missing["error"].get<std::string>().find("[550]"), std::string::npos) << missing;
}

// A folder's size is one du on an SSH server; an FTP session has no shell to ask, so it answers
// the size's failure for a folder that is there, and the session goes on.
TEST_P(FtpSessionTest, FolderSizesAreRefusedAndTheSessionGoesOn) {
  make_dir("sized");
  make_dir("sized/in");
  make_file("sized/a.bin", std::string(4096, 'a'));
  make_file("sized/in/b.bin", std::string(100, 'b'));
  // A folder that is there, the same folder with blanks and a slash around it, and one that is
  // missing all get the same text, so the answer does not tell whether the folder exists.
  for (const std::string& path : {at("sized"), " " + at("sized") + "/ ", at("none")}) {
    EXPECT_EQ(call("sftp_get_remote_dir_size", {{"path", path}}), error("Failed to calculate remote directory size"))
        << path;
  }
  EXPECT_EQ(call("sftp_ping", json::object()), ok(true));
  const json listing = call("sftp_list_remote", {{"path", at("sized")}});
  ASSERT_TRUE(listing.contains("ok")) << listing;
  // Folders come before files: "in" is ahead of "a.bin" although it sorts after it by name.
  EXPECT_EQ(names_of(listing["ok"][1]), (std::vector<std::string>{"in", "a.bin"}));
}

TEST_P(FtpSessionTest, PingsListsAndDisconnectsSessions) {
  EXPECT_EQ(call("sftp_ping", json::object()), ok(true));
  const json rows = call("ssh_list_sessions", json::object());
  ASSERT_TRUE(rows.contains("ok")) << rows;
  const std::string protocol = GetParam() == PeerKind::VsftpdTls ? "ftps" : "ftp";
  const auto row = std::find_if(rows["ok"].begin(), rows["ok"].end(), [&](const json& r) {
    return r["session_id"] == session_ || r.value("sessionId", "") == session_ || r.value("id", "") == session_;
  });
  // Fatal, because the iterator is dereferenced on the next line.
  ASSERT_NE(row, rows["ok"].end()) << rows;
  EXPECT_EQ((*row)["protocol"], protocol);
  // The prefix is "ftp-" for FTPS sessions too, so the protocol has to be read from the row and
  // not from the id. With 36 more characters the id is 40 long.
  EXPECT_EQ(session_.rfind("ftp-", 0), 0U);
  EXPECT_EQ(session_.size(), 40U);

  // A second session of its own, closed again.
  const json second = call(peer_->connect_command(), peer_->connect_arguments());
  ASSERT_TRUE(second.contains("ok")) << second;
  const std::string id = second["ok"];
  EXPECT_NE(id, session_);
  EXPECT_EQ(call("ssh_disconnect", {{"sessionId", id}}), ok(nullptr));
  // A ping of a session that is gone answers false, not an error, while a command that needs the
  // session fails and names the id.
  EXPECT_EQ(call("sftp_ping", {{"sessionId", id}}), ok(false));
  EXPECT_EQ(call("sftp_list_remote", {{"sessionId", id}, {"path", "/"}}), error("Session '" + id + "' not found"));
}

TEST_P(FtpSessionTest, CopiesMovesAndDuplicatesOnTheServerThroughAPrivateLocalCopy) {
  make_dir("src");
  make_file("src/a.txt", "alpha");
  // Larger than a few network blocks, so the copy cannot pass by moving one buffer only.
  make_file("src/b.bin", std::string(300000, 'b'));
  make_dir("dst");
  EXPECT_EQ(call("sftp_copy_remote_paths", {{"paths", {at("src/a.txt"), at("src/b.bin")}}, {"targetDir", at("dst")}}),
            ok(nullptr));
  EXPECT_EQ(testing::file_contents(root_ / "dst" / "a.txt"), "alpha");
  EXPECT_EQ(stdfs::file_size(root_ / "dst" / "b.bin"), 300000U);
  // With a null name the command picks one itself, putting " - Copy" before the extension: "a.txt"
  // becomes "a - Copy.txt". The answer is the new path, and the move below uses that file as its
  // source.
  EXPECT_EQ(call("sftp_duplicate_remote_path", {{"path", at("src/a.txt")}, {"newName", nullptr}}),
            ok(at("src/a - Copy.txt")));
  EXPECT_EQ(testing::file_contents(root_ / "src" / "a - Copy.txt"), "alpha");
  EXPECT_EQ(call("sftp_move_remote_paths", {{"paths", {at("src/a - Copy.txt")}}, {"targetDir", at("dst")}}),
            ok(nullptr));
  EXPECT_TRUE(stdfs::exists(root_ / "dst" / "a - Copy.txt"));
  const std::string missing = at("src/none");
  const json failed = call("sftp_copy_remote_paths", {{"paths", {missing}}, {"targetDir", at("dst")}});
  // The failure comes from the reading leg of the copy, so its text is that of a plain read of a
  // missing file.
  EXPECT_EQ(failed, error("Failed to retrieve file '" + missing + "': [550] Failed to open file."));
  // No staging folder is left behind.
  for (const auto& entry : stdfs::directory_iterator(stdfs::temp_directory_path())) {
    // rfind at position 0 gives npos unless the name begins with the prefix, so other entries of
    // the shared temporary folder do not matter.
    EXPECT_EQ(entry.path().filename().string().rfind("brinvale-ftp-copy-", 0), std::string::npos) << entry.path();
  }
}

TEST_P(FtpSessionTest, MakesFolderBatchesAndChecksConflicts) {
  // The list is out of order: a child before its parent, one folder with a trailing slash, and one
  // name with blanks around it. "b" already exists by the time it is asked for as a parent of the
  // first, and that must not fail the batch.
  EXPECT_EQ(call("sftp_batch_create_remote_dirs", {{"paths", {at("b/c/d"), at("b"), at("b/c/"), at(" e ")}}}),
            ok(nullptr));
  EXPECT_TRUE(stdfs::is_directory(root_ / "b" / "c" / "d"));
  make_file("there", "12345");
  const json there = call("sftp_check_conflict", {{"path", at("there")}, {"isRemote", true}});
  ASSERT_TRUE(there.contains("ok")) << there;
  EXPECT_EQ(there["ok"]["exists"], true);
  // The size is that of the five characters written above, so a conflict can be shown with the
  // size of the file in the way.
  EXPECT_EQ(there["ok"]["size"], 5);
  const json absent = call("sftp_check_conflict", {{"path", at("absent")}, {"isRemote", true}});
  ASSERT_TRUE(absent.contains("ok")) << absent;
  EXPECT_EQ(absent["ok"]["exists"], false);
  // A folder has no size to tell: no file stands in the way of a folder upload into it.
  EXPECT_EQ(call("sftp_check_conflict", {{"path", at("b")}, {"isRemote", true}}),
            ok(json({{"exists", false}, {"size", 0}, {"modified", 0}})));
}

// --- Opening ------------------------------------------------------------------------------

class FtpConnectTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the body from running. Each test then starts its own peer and bridge,
  // because the ways of opening a session are what these tests vary.
  void SetUp() override {
    if (auto why = testing::ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  // The home folder of the bridge processes, new for each test, so no test starts with what
  // another one's bridge has stored there.
  testing::TempDir home_{"ftp-connect-home"};
};

TEST_F(FtpConnectTest, RefusesAnUntrustedCertificateUnlessTheProfileAcceptsIt) {
  testing::VsftpdPeer peer;
  testing::BridgeProcess bridge(home_.path());
  // The profile says nothing about invalid certificates at first, so this also tests the default.
  json args = {{"host", "127.0.0.1"},
               {"port", peer.port()},
               {"username", testing::SshdPeer::kUser},
               {"password", testing::SshdPeer::kPassword},
               {"secure", true}};
  auto refused = testing::call_collecting(bridge, 1, "ftp_connect", args);
  ASSERT_TRUE(refused.answer.contains("error")) << refused.answer;
  const std::string text = refused.answer["error"];
  // The text is checked in two pieces because what stands between them comes from the TLS library.
  EXPECT_TRUE(text.starts_with("TLS certificate verification failed for '127.0.0.1': ")) << text;
  EXPECT_NE(text.find("self-signed certificate"), std::string::npos) << text;
  std::vector<std::string> lines;
  for (const auto& event : refused.events) {
    // Only the connect log is kept. Both of its lines are expected although the connect fails: the
    // login is announced before the certificate is refused.
    if (event["event"] == "ssh:connect_log") lines.push_back(event["payload"]);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Connecting to FTPS server at 127.0.0.1:" + std::to_string(peer.port()) +
                                                 "...",
                                             "Authenticating as 'brinvale-test'..."}));
  // Nothing else in the arguments changes, so the second connect succeeds because of this flag
  // alone.
  args["allowInvalidCerts"] = true;
  auto opened = testing::call_collecting(bridge, 2, "ftp_connect", args);
  ASSERT_TRUE(opened.answer.contains("ok")) << opened.answer;
}

// The checked writer refuses the name; the refusal names it whole, NUL and all.
TEST_F(FtpConnectTest, ARefusedUserNameIsNamedWholeInTheRefusal) {
  testing::VsftpdPeer peer;
  testing::BridgeProcess bridge(home_.path());
  // Joined from pieces because a NUL inside one literal would end the string there. The text after
  // it looks like another command of the login.
  const std::string name = std::string("u") + '\0' + "PASS x";
  auto refused = testing::call_collecting(bridge, 1, "ftp_connect",
                                          {{"host", "127.0.0.1"},
                                           {"port", peer.port()},
                                           {"username", name},
                                           {"password", testing::SshdPeer::kPassword},
                                           {"secure", false}});
  EXPECT_EQ(refused.answer, json({{"id", 1},
                                  {"error", "FTP authentication failed for user 'u\\u0000PASS x': Invalid path: "
                                            "contains control characters"}}));
}

// --- MLSD or LIST -------------------------------------------------------------------------

TEST_F(FtpConnectTest, WalksUseMlsdWhereTheServerHasItAndAskVsftpdOnlyOnce) {
  testing::TempDir work{"ftp-mlsd"};
  // The login user of the server has to be able to enter the folder, which the test process owns.
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  // A tree of two folders crawled, then removed, through a session on the server at `port`
  // (the crawl lists with MLSD where it can; the removal walks with LIST, as on every server).
  const auto remove_tree = [&](std::uint16_t port, const std::string& name) {
    // The tree is two folders with one file in each, "sub/f" and "g". Two folders are needed to
    // tell one MLSD for the session from one for each folder.
    stdfs::create_directories(work.path() / name / "sub");
    std::ofstream(work.path() / name / "sub" / "f") << "x";
    std::ofstream(work.path() / name / "g") << "y";
    // The login user must own the items to be allowed to delete them.
    testing::give_to_server_user(work.path());
    // A new bridge for each server, so nothing learned about the first server can affect the
    // commands sent to the second.
    testing::BridgeProcess bridge(home_.path());
    auto opened = testing::call_collecting(bridge, 1, "ftp_connect",
                                           {{"host", "127.0.0.1"},
                                            {"port", port},
                                            {"username", testing::SshdPeer::kUser},
                                            {"password", testing::SshdPeer::kPassword},
                                            {"secure", false}});
    // A fatal check in a lambda leaves only the lambda; the checks on the server's commands after
    // the call still run.
    ASSERT_TRUE(opened.answer.contains("ok")) << opened.answer;
    const std::string id = opened.answer["ok"];
    auto crawled = bridge.call(3, "sftp_crawl_remote_paths",
                               {{"sessionId", id}, {"paths", {(work.path() / name).string()}}, {"targetLocalDir", "/dl"}});
    ASSERT_TRUE(crawled.contains("ok")) << crawled;
    // Both files are found whichever listing command the server understands.
    EXPECT_EQ(crawled["ok"]["files"].size(), 2U) << crawled;
    auto removed = bridge.call(2, "sftp_remove_remote_dir", {{"sessionId", id}, {"path", (work.path() / name).string()}});
    EXPECT_TRUE(removed.contains("ok")) << removed;
    EXPECT_FALSE(stdfs::exists(work.path() / name));
  };
  {
    testing::PyftpdPeer peer;
    remove_tree(peer.port(), "py");
    EXPECT_NE(peer.log().find("MLSD"), std::string::npos);
  }
  {
    testing::VsftpdPeer peer;
    remove_tree(peer.port(), "vs");
    const auto commands = peer.commands();
    // vsftpd does not know MLSD. The first folder asks and is refused, and the second goes
    // straight to LIST; a session that did not remember the refusal would send 2.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("MLSD", 0) == 0; }),
              1);
  }
}

// A server that closes idle sessions (vsftpd's idle_session_timeout) costs the next use one
// reconnect, on the control connection and on every pooled one.
TEST_F(FtpConnectTest, ASessionTheServerClosedWhileIdleReconnectsOnItsNextUse) {
  testing::TempDir work{"ftp-idle"};
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  // Three files in the two folders "t" and "t/s", so the crawl has more than one folder to list.
  for (const char* file : {"t/a", "t/s/b", "t/s/c"}) testing::write_text(work.path() / file, file);
  testing::give_to_server_user(work.path());
  // The server closes a session after 2 seconds without a command, which keeps the wait below
  // short.
  testing::VsftpdPeer peer({"idle_session_timeout=2"});
  testing::BridgeProcess bridge(home_.path());
  auto opened = testing::call_collecting(bridge, 1, "ftp_connect",
                                         {{"host", "127.0.0.1"},
                                          {"port", peer.port()},
                                          {"username", testing::SshdPeer::kUser},
                                          {"password", testing::SshdPeer::kPassword},
                                          {"secure", false}});
  ASSERT_TRUE(opened.answer.contains("ok")) << opened.answer;
  const std::string id = opened.answer["ok"];
  const json crawl = {{"sessionId", id}, {"paths", {(work.path() / "t").string()}}, {"targetLocalDir", "/dl"}};
  const json first = bridge.call(2, "sftp_crawl_remote_paths", crawl);
  ASSERT_TRUE(first.contains("ok")) << first;
  ASSERT_EQ(first["ok"]["files"].size(), 3U);
  // Every session the server had open timed out.
  const auto count = [&](const std::string& what) {
    // The log is read anew for each count, since the server goes on writing to it.
    const std::string log = peer.log();
    std::size_t n = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // One timeout is expected for each login. No command is sent during the wait, so the number of
  // logins stands still while the timeouts catch up. The sleeps add up to 20 seconds at most.
  for (int i = 0; i < 1000 && count("\"421 Timeout.\"") < count("\"USER "); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Fatal, because with one connection still alive the second crawl could succeed without any
  // reconnect and prove nothing.
  ASSERT_EQ(count("\"421 Timeout.\""), count("\"USER "));
  const json again = bridge.call(3, "sftp_crawl_remote_paths", crawl);
  ASSERT_TRUE(again.contains("ok")) << again;
  EXPECT_EQ(again["ok"]["files"].size(), 3U);
  // A folder whose listing failed would be named here while the crawl still answered "ok", so the
  // lost connections must not show in this list either.
  EXPECT_TRUE(again["ok"]["failed"].empty()) << again;
  const json listed = bridge.call(4, "sftp_list_remote", {{"sessionId", id}, {"path", (work.path() / "t").string()}});
  EXPECT_TRUE(listed.contains("ok")) << listed;
}

// --- Odd servers ----------------------------------------------------------------------------

class ScriptedSessionTest : public FtpConnectTest {
 protected:
  std::string connect(testing::BridgeProcess& bridge, const testing::ScriptedFtpServer& server) {
    auto opened = testing::call_collecting(bridge, ++id_, "ftp_connect",
                                           {{"host", "127.0.0.1"},
                                            {"port", server.port()},
                                            {"username", testing::ScriptedFtpServer::kUser},
                                            {"password", testing::ScriptedFtpServer::kPassword},
                                            {"secure", false}});
    // An error answer has no "ok", which gives an empty id. The tests assert that the id is not
    // empty before they use it.
    return opened.answer.value("ok", "");
  }
  json call(testing::BridgeProcess& bridge, const std::string& cmd, const json& args) {
    auto answer = bridge.call(++id_, cmd, args);
    // The id differs from call to call; without it an answer can be compared whole with the
    // expected value.
    answer.erase("id");
    return answer;
  }
  // Shared by connect and call, so each command of a test has its own id, even when the test opens
  // two sessions on one bridge.
  int id_ = 0;
};

TEST_F(ScriptedSessionTest, ALostConnectionIsReconnectedOnceBackInTheCachedFolder) {
  // The script of the server: a login folder, the LIST lines of each folder, the content of each
  // file, and one failure. The first RETR gets a 421 and the connection is closed; later ones are
  // served.
  testing::ScriptedFtpServer server(json{{"home", "/home"},
                                         {"dirs", {{"/home", json::array()}, {"/w", {"-rw-r--r-- 1 u g 3 Jan 01 12:00 a"}}}},
                                         {"files", {{"/w/a", "abc"}}},
                                         {"fail_once", {{"verb", "RETR"}, {"reply", "421 Timeout."}, {"close", true}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  // Makes "/w" the cached folder. The read below names the file as "a" only, so it succeeds only
  // if the new connection is in "/w" again and not in the login folder.
  const json listed = call(bridge, "sftp_list_remote", {{"sessionId", id}, {"path", "/w"}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  EXPECT_EQ(call(bridge, "sftp_read_file_text", {{"sessionId", id}, {"path", "a"}}), json({{"ok", "abc"}}));
  const auto commands = server.commands();
  // The second login goes back to the folder listed last before it reads again.
  const auto second_login = std::find(std::find(commands.begin(), commands.end(), "USER brinvale") + 1, commands.end(),
                                      "USER brinvale");
  ASSERT_NE(second_login, commands.end());
  EXPECT_NE(std::find(second_login, commands.end(), "CWD /w"), commands.end());
  // One RETR that was lost and one that replaced it: the command is repeated a single time.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR a"), 2);
}

TEST_F(ScriptedSessionTest, AListingThatLosesTheConnectionIsListedAgainOnce) {
  testing::ScriptedFtpServer server(json{{"home", "/home"},
                                         {"dirs", {{"/home", json::array()}, {"/w", {"-rw-r--r-- 1 u g 3 Jan 01 12:00 a"}}}},
                                         {"fail_once", {{"verb", "LIST"}, {"reply", "421 Timeout."}, {"close", true}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  const json listed = call(bridge, "sftp_list_remote", {{"sessionId", id}, {"path", "/w"}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  EXPECT_EQ(listed["ok"][0], "/w");
  EXPECT_EQ(names_of(listed["ok"][1]), std::vector<std::string>{"a"});
  const auto commands = server.commands();
  // One login and one LIST for the first attempt, and one of each for the repeat. A third of
  // either would mean that the bridge goes on trying.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER brinvale"), 2);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST"), 2);
  // The reconnect returns to the cached folder, the login folder: the failed listing changed nothing.
  const auto second_login = std::find(std::find(commands.begin(), commands.end(), "USER brinvale") + 1, commands.end(),
                                      "USER brinvale");
  EXPECT_NE(std::find(second_login, commands.end(), "CWD /home"), commands.end());
}

// A server cannot make the bridge hold more than a listing's or a reply's bounds.
TEST_F(ScriptedSessionTest, AnEndlessListingEndsWithAnErrorAndTheSessionGoesOn) {
  // The listing of "/big" has no end, so the command returns only because the bridge stops reading
  // at its bound.
  testing::ScriptedFtpServer server(json{{"home", "/"}, {"endless_list", "/big"}, {"dirs", {{"/w", json::array()}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(call(bridge, "sftp_list_remote", {{"sessionId", id}, {"path", "/big"}}),
            json({{"error", "Failed to list directory: the listing is larger than 128 MiB"}}));
  // The rest of the endless listing must not be taken for the reply to this command, whether the
  // bridge keeps the connection or opens a new one.
  const json after = call(bridge, "sftp_list_remote", {{"sessionId", id}, {"path", "/w"}});
  EXPECT_TRUE(after.contains("ok")) << after;
}

TEST_F(ScriptedSessionTest, AGreetingLargerThanAReplyMayBeEndsTheConnect) {
  // The greeting is the first reply of an FTP server and comes before any login, so the bound has
  // to hold from the first byte read.
  testing::ScriptedFtpServer server(json{{"greeting_flood", 99000}});
  testing::BridgeProcess bridge(home_.path());
  const json answer = call(bridge, "ftp_connect", {{"host", "127.0.0.1"},
                                                   {"port", server.port()},
                                                   {"username", testing::ScriptedFtpServer::kUser},
                                                   {"password", testing::ScriptedFtpServer::kPassword},
                                                   {"secure", false}});
  EXPECT_EQ(answer, json({{"error", "Failed to connect to FTP server 127.0.0.1:" + std::to_string(server.port()) +
                                        ": invalid syntax: a reply larger than 4 MiB"}}));
}

TEST_F(ScriptedSessionTest, ListingsDropNamesThatReachOutsideTheFolder) {
  // Five entries in the listing. "../x" and "a/b" hold a slash and would name something outside
  // the folder or below it. The fourth is in the DOS style, with <DIR> for a folder and a blank in
  // its name. The last has a line feed in its name, which the listing can carry.
  testing::ScriptedFtpServer server(json{{"home", "/w"},
                                         {"dirs",
                                          {{"/w",
                                            {"-rw-r--r-- 1 u g 1 Jan 01 12:00 ../x", "-rw-r--r-- 1 u g 1 Jan 01 12:00 a/b",
                                             "-rw-r--r-- 1 u g 1 Jan 01 12:00 ok", "01-15-24  10:30AM       <DIR>          Old Reports",
                                             "-rw-r--r-- 1 u g 1 Jan 01 12:00 line\nbreak"}}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  // The empty path stands for the login folder "/w", since nothing was listed before.
  const json listed = call(bridge, "sftp_list_remote", {{"sessionId", id}, {"path", ""}});
  ASSERT_TRUE(listed.contains("ok")) << listed;
  // Two of the five are dropped, and the folder comes first. The name with the line feed stays, so
  // the user sees the item even though the next command cannot act on it.
  EXPECT_EQ(names_of(listed["ok"][1]), (std::vector<std::string>{"Old Reports", "line\nbreak", "ok"}));
  // A name the control connection cannot carry is refused, not sent.
  EXPECT_EQ(call(bridge, "sftp_read_file_text", {{"sessionId", id}, {"path", "/w/line\nbreak"}}),
            json({{"error", "Invalid path: contains control characters"}}));
}

TEST_F(ScriptedSessionTest, PingAnswersTrueWhileOtherWorkHoldsTheConnectionAndSendsNothing) {
  // The delayed RETR keeps the connection of the session busy while the ping is sent.
  testing::ScriptedFtpServer server(json{{"files", {{"/slow", "data"}}}, {"delay", {{"RETR", 3}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  // Sent without waiting, under an id far from those that call hands out, so that its answer can
  // be told from theirs.
  bridge.send({{"id", 900}, {"cmd", "sftp_read_file_text"}, {"args", {{"sessionId", id}, {"path", "/slow"}}}});
  // Waits up to about 2 seconds for the RETR to reach the server. Before that the connection might
  // still be free, and the ping would then be allowed to ask.
  for (int i = 0; i < 200; ++i) {
    const auto sent = server.commands();
    if (std::count(sent.begin(), sent.end(), "RETR /slow") > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call(bridge, "sftp_ping", {{"sessionId", id}}), json({{"ok", true}}));
  // The ping must not wait in line behind the read, or a long transfer would make a living session
  // look dead.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  auto commands = server.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "NOOP"), 0);
  // Once the connection is free, the ping asks the server.
  for (;;) {
    // The ping has been answered already; this reads on until the answer of the slow read arrives,
    // which means that the connection is free again.
    auto message = bridge.read_message(std::chrono::seconds(30));
    if (message.value("id", 0) == 900) break;
  }
  EXPECT_EQ(call(bridge, "sftp_ping", {{"sessionId", id}}), json({{"ok", true}}));
  commands = server.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "NOOP"), 1);
}

TEST_F(ScriptedSessionTest, ATransferThatEndsEarlyIsAFailure) {
  // The server announces a file of 10 bytes but ends the transfer after 4 of them.
  testing::ScriptedFtpServer server(json{{"files", {{"/f", "0123456789"}}}, {"short_data", {{"/f", 4}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  // The 4 bytes that did arrive are not handed out, because "0123" would look like a complete
  // file.
  EXPECT_EQ(call(bridge, "sftp_read_file_text", {{"sessionId", id}, {"path", "/f"}}),
            json({{"error", "Transfer incomplete: [426] Failure writing network stream."}}));
  // A digest of the partial data would look as valid as a right one, so here too the early end has
  // to be an error.
  const json sum = call(bridge, "sftp_calculate_remote_checksum", {{"sessionId", id}, {"path", "/f"}, {"algorithm", "md5"}});
  EXPECT_TRUE(sum.contains("error")) << sum;
}

// The commands among `verbs`, in the order the server got them.
std::vector<std::string> sent_of(const std::vector<std::string>& commands, const std::set<std::string>& verbs) {
  std::vector<std::string> out;
  for (const auto& c : commands) {
    // The verb is the text before the first blank, "CWD" in "CWD /w". In a command without one,
    // such as "LIST", find gives npos and substr returns the whole text.
    if (verbs.contains(c.substr(0, c.find(' ')))) out.push_back(c);
  }
  return out;
}

TEST_F(ScriptedSessionTest, DeletesATreeOnTheControlConnectionRemovingLinksWithDele) {
  // "up" is a link inside the tree to the parent of the tree, so following it would lead out of
  // "/w/t" and back into it.
  testing::ScriptedFtpServer server(json{
      {"dirs",
       {{"/w", {"drwxr-xr-x 2 u g 0 Jan 01 12:00 t"}},
        {"/w/t",
         {"drwxr-xr-x 2 u g 0 Jan 01 12:00 sub", "-rw-r--r-- 1 u g 1 Jan 01 12:00 f",
          "lrwxrwxrwx 1 u g 4 Jan 01 12:00 up -> /w"}},
        {"/w/t/sub", {"-rw-r--r-- 1 u g 1 Jan 01 12:00 g"}}}},
      {"files", {{"/w/t/f", "x"}, {"/w/t/sub/g", "y"}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  // The plain RMD is tried first and refused, as the folder is not empty. The parent is then
  // listed to see whether "t" is a link, after that "t" and "sub" are listed, and only then are
  // items deleted: the files and the link first, then "sub", then "t".
  EXPECT_EQ(call(bridge, "sftp_remove_remote_dir", {{"sessionId", id}, {"path", "/w/t"}}), json({{"ok", nullptr}}));
  // One LIST per folder, the link removed and never entered, the folders deepest first, and
  // the connection back in its folder.
  EXPECT_EQ(sent_of(server.commands(), {"RMD", "DELE", "CWD", "LIST", "MLSD"}),
            (std::vector<std::string>{"RMD /w/t", "CWD /w", "LIST", "CWD /", "CWD /w/t", "LIST", "CWD /w/t/sub", "LIST",
                                      "CWD /", "DELE /w/t/f", "DELE /w/t/up", "DELE /w/t/sub/g", "RMD /w/t/sub",
                                      "RMD /w/t"}));
  // A folder that is itself a link goes as the link.
  testing::ScriptedFtpServer linked(json{{"dirs", {{"/w", {"lrwxrwxrwx 1 u g 4 Jan 01 12:00 l -> /k"}}, {"/w/l", {"-rw-r--r-- 1 u g 1 Jan 01 12:00 keep"}}}},
                                         {"files", {{"/w/l/keep", "k"}}}});
  // A second session on the same bridge, to another server, so the sessions must not share what
  // they know of a folder.
  const std::string second = connect(bridge, linked);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(call(bridge, "sftp_remove_remote_dir", {{"sessionId", second}, {"path", "/w/l"}}), json({{"ok", nullptr}}));
  const auto commands = linked.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "DELE /w/l/keep"), 0);
  // Only the listing of the parent tells that "/w/l" is a link. It is removed with DELE, and the
  // file seen through it stays.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "DELE /w/l"), 1);
}

TEST_F(ScriptedSessionTest, ATreeDeletionVisitsEachFolderOnceAndStopsSixtyFourDeep) {
  // Two trees without an end: "back" is another name of the folder that holds it, and "e" leads to
  // an endless chain of folders. Neither may keep the walk going.
  testing::ScriptedFtpServer server(json{{"dirs",
                                          {{"/", {"drwxr-xr-x 2 u g 0 Jan 01 12:00 w"}},
                                           {"/w", {"drwxr-xr-x 2 u g 0 Jan 01 12:00 t"}},
                                           {"/w/t", {"drwxr-xr-x 2 u g 0 Jan 01 12:00 back", "drwxr-xr-x 2 u g 0 Jan 01 12:00 e"}}}},
                                         {"alias", {{"/w/t/back", "/w/t"}}},
                                         {"endless", "/w/t/e"}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  // The chain goes on below the depth limit, so the folder cannot be emptied and the final RMD is
  // refused. The limit ends the walk, and the answer is that refusal.
  EXPECT_EQ(call(bridge, "sftp_remove_remote_dir", {{"sessionId", id}, {"path", "/w/t"}}),
            json({{"error", "Failed to remove FTP directory '/w/t': [550] Remove directory operation failed."}}));
  const auto commands = server.commands();
  // The parent's listing, the folder's, and the endless chain down to 64 below the folder.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST"), 66);
  std::size_t deepest = 0;
  for (const auto& c : commands) {
    if (c.starts_with("CWD /w/t/e")) deepest = std::max(deepest, static_cast<std::size_t>(std::count(c.begin(), c.end(), '/')));
  }
  // The slashes give the depth: "/w/t/e" has 3 and is the first level, so the 64th has 3 + 63 =
  // 66.
  EXPECT_EQ(deepest, 3U + 63U);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "CWD /w/t/back"), 1);
  // The connection is back in its folder.
  EXPECT_EQ(call(bridge, "sftp_list_remote", {{"sessionId", id}, {"path", ""}})["ok"][0], "/");
}

TEST_F(ScriptedSessionTest, MakesAFolderBatchOnAConnectionOfItsOwnShortestFirst) {
  testing::ScriptedFtpServer server(json{{"home", "/home"}, {"dirs", {{"/home", json::array()}, {"/w", json::array()}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  // Eight paths lead to five folders. The blank one and "//" name nothing to make, "/w/a/b/" and
  // "/w/a/b" are the same folder, and "rel" is taken from the login folder, which makes it
  // "/home/rel".
  EXPECT_EQ(call(bridge, "sftp_batch_create_remote_dirs",
                 {{"sessionId", id},
                  {"paths", {"/w/a/b/c", "/w/a", "/w/a/b/", "/w/a/b", "  ", "//", "/w/x/y/z", "rel"}}}),
            json({{"ok", nullptr}}));
  const auto commands = server.commands();
  // One login for the session and one for the batch, which leaves the connection of the session
  // free for other commands.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER brinvale"), 2);
  // Parents go before children, so "/w/a/b/c" needs a single MKD. The parents of "/w/x/y/z" are
  // not in the batch: its first MKD fails, and the path is then made level by level from "/w". The
  // refusal for "/w", which exists, does no harm.
  EXPECT_EQ(sent_of(commands, {"MKD"}),
            (std::vector<std::string>{"MKD /home/rel", "MKD /w/a", "MKD /w/a/b", "MKD /w/a/b/c", "MKD /w/x/y/z",
                                      "MKD /w", "MKD /w/x", "MKD /w/x/y", "MKD /w/x/y/z"}));
  // An empty batch takes no connection.
  EXPECT_EQ(call(bridge, "sftp_batch_create_remote_dirs", {{"sessionId", id}, {"paths", json::array()}}),
            json({{"ok", nullptr}}));
  const auto after = server.commands();
  EXPECT_EQ(std::count(after.begin(), after.end(), "USER brinvale"), 2);
}

TEST_F(ScriptedSessionTest, AChecksumThatLosesTheConnectionFailsAndTheSessionReconnects) {
  testing::ScriptedFtpServer server(json{{"files", {{"/f", "abc"}}},
                                         {"fail_once", {{"verb", "RETR"}, {"reply", "421 Timeout."}, {"close", true}}}});
  testing::BridgeProcess bridge(home_.path());
  const std::string id = connect(bridge, server);
  ASSERT_FALSE(id.empty());
  const json args = {{"sessionId", id}, {"path", "/f"}, {"algorithm", "md5"}};
  // Unlike the read of a text file, a checksum is not repeated within the command; the caller gets
  // the 421.
  EXPECT_EQ(call(bridge, "sftp_calculate_remote_checksum", args),
            json({{"error", "Failed to retrieve file '/f': [421] Timeout."}}));
  // The same call again finds the connection closed, logs in anew and gives the MD5 of "abc".
  EXPECT_EQ(call(bridge, "sftp_calculate_remote_checksum", args), json({{"ok", "900150983cd24fb0d6963f7d28e17f72"}}));
  const auto commands = server.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER brinvale"), 2);
  // One RETR for each of the two commands, so the first did not try again unseen.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR /f"), 2);
}

}  // namespace
}  // namespace brinvale

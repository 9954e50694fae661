// Archives through the bridge: a folder whose name needs quoting packed and unpacked again
// on both sides, in tar.gz and zip; archives with entries or links leading out of the
// target; a server whose PATH has neither zip, unzip nor bsdtar, and one whose tar is bsdtar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/remote_bridge.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::RemoteBridge;
using testing::TempDir;
using testing::tree_of;

// The apostrophe ends a single-quoted shell word, the semicolon ends a command and "$x" expands,
// so a command line that pastes this name in unquoted, or merely between single quotes, fails the
// round trip.
const std::string kFolder = "it's a $x;y";

// The folder to pack, with nested files, awkward names and (for tar) a link inside it.
void make_folder(const stdfs::path& at, bool with_link) {
  const stdfs::path root = at / kFolder;
  stdfs::create_directories(root / "sub dir" / "deeper");
  // An empty folder shows up in the unpacked tree only if the archive has an entry of its own for
  // it; no file inside would bring it back.
  stdfs::create_directories(root / "empty");
  std::ofstream(root / "a.txt") << "hello";
  std::ofstream(root / "-dash") << "dash";
  // The length 3 is needed: built from the literal alone, the string would stop at the leading NUL
  // and be empty. The file is 903 bytes, 3 binary ones and 900 times 'q'.
  std::ofstream(root / "sub dir" / "b;c.bin", std::ios::binary)
      << std::string("\0\x01\xff", 3) << std::string(900, 'q');
  std::ofstream(root / "sub dir" / "deeper" / "$HOME") << "not expanded";
  // The link's text is read from "sub dir", so "../a.txt" is the folder's own a.txt. It stays
  // inside the packed folder, and an extraction that refuses links leading out has to let it
  // through.
  if (with_link) stdfs::create_symlink("../a.txt", root / "sub dir" / "link");
}

// The script runs with cwd as its working folder, so the bare file names in it land there; args
// would reach it as sys.argv[1:].
void python(const stdfs::path& cwd, const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::run_checked(argv, cwd);
}

// "dotdot.zip" and "dotdot.tar.gz" with an entry "../escaped.txt"; "up.tar.gz" with a link
// that leads two folders up; "chained.tar.gz" with a link that leads out only through
// another link of the archive.
void make_hostile_archives(const stdfs::path& at) {
  // Each archive starts with the harmless ok.txt, so an extraction that stops halfway leaves a
  // trace. In chained.tar.gz, "a/up" points to "self/../..": read as text that is a/self/../..,
  // the target itself, but "self" is a link to "a", so following it gives a/../.., one folder
  // above the target. Checking each link's text alone would miss it.
  python(at,
         "import io, tarfile, zipfile\n"
         "z = zipfile.ZipFile('dotdot.zip', 'w'); z.writestr('ok.txt', 'ok'); z.writestr('../escaped.txt', 'bad'); "
         "z.close()\n"
         "def add(t, name, data):\n"
         "  i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
         "t = tarfile.open('dotdot.tar.gz', 'w:gz'); add(t, 'ok.txt', b'ok'); add(t, '../escaped.txt', b'bad'); "
         "t.close()\n"
         "t = tarfile.open('up.tar.gz', 'w:gz'); add(t, 'ok.txt', b'ok')\n"
         "i = tarfile.TarInfo('up'); i.type = tarfile.SYMTYPE; i.linkname = '../..'; t.addfile(i); t.close()\n"
         "def link(t, name, to):\n"
         "  i = tarfile.TarInfo(name); i.type = tarfile.SYMTYPE; i.linkname = to; t.addfile(i)\n"
         "t = tarfile.open('chained.tar.gz', 'w:gz'); add(t, 'ok.txt', b'ok')\n"
         "link(t, 'a/sibling', '../ok.txt'); link(t, 'a/self', '../a'); link(t, 'a/up', 'self/../..'); t.close()",
         {});
}

// The work of one side: the bridge call and how its arguments are named.
struct Side {
  // Answers without the "id" field, so that results compare equal to plain objects. The arguments
  // come by value because the remote side adds its sessionId to them; the other keys are the same
  // on both sides.
  std::function<json(const std::string&, json)> call;
  std::string extract;
  std::string compress;
};

// Packs the folder, unpacks it into a named target and then again with no target, comparing both
// trees with the one that was packed. The work folder is wiped first, so each call needs one of
// its own.
void round_trip(const Side& side, const stdfs::path& work, const std::string& suffix, bool with_link) {
  SCOPED_TRACE(suffix);
  stdfs::remove_all(work);
  stdfs::create_directories(work);
  make_folder(work, with_link);
  // Comes after the folder is made, so that what was just created is handed over too: on the
  // remote side the login user has to read it and write the archive beside it.
  testing::give_to_server_user(work);
  const std::string name = kFolder + suffix;
  EXPECT_EQ(side.call(side.compress, {{"parentDir", work.string()}, {"items", {kFolder}}, {"archiveName", name}}),
            json({{"ok", "Archive '" + name + "' created successfully"}}));
  // The steps below need the archive. A failed ASSERT leaves only this function, so the calling
  // test goes on with its next format.
  ASSERT_TRUE(stdfs::is_regular_file(work / name));
  // Taken before the folder is renamed below; both extractions are measured against it.
  const auto original = tree_of(work / kFolder);
  // The folder "out $x" does not exist yet, so the extraction has to create it, and its name needs
  // quoting as well.
  EXPECT_EQ(
      side.call(side.extract, {{"archivePath", (work / name).string()}, {"targetDir", (work / "out $x").string()}}),
      json({{"ok", "Archive extracted successfully"}}));
  EXPECT_EQ(tree_of(work / "out $x" / kFolder), original);
  // Without a target it unpacks beside the archive.
  stdfs::rename(work / kFolder, work / "original");
  // With the packed folder renamed away, a folder of that name can only have come out of the
  // archive. The blanks around the path have to be trimmed: with them, the path would name no
  // file.
  EXPECT_EQ(side.call(side.extract, {{"archivePath", "  " + (work / name).string() + " "}, {"targetDir", nullptr}}),
            json({{"ok", "Archive extracted successfully"}}));
  EXPECT_EQ(tree_of(work / kFolder), original);
}

// The target lies two folders below work, so that an escape by one level shows in "deep" and one
// by two levels in work itself, both within the test's own folder.
void refuses_hostile_archives(const Side& side, const stdfs::path& work) {
  stdfs::remove_all(work);
  stdfs::create_directories(work);
  make_hostile_archives(work);
  testing::give_to_server_user(work);
  for (const char* archive : {"dotdot.zip", "dotdot.tar.gz", "up.tar.gz", "chained.tar.gz"}) {
    SCOPED_TRACE(archive);
    const stdfs::path target = work / "deep" / "target";
    const auto answer =
        side.call(side.extract, {{"archivePath", (work / archive).string()}, {"targetDir", target.string()}});
    // Just the presence of an error is asked for, since the wording may differ between the sides
    // and the formats; the checks below say what must not have happened on disk.
    EXPECT_TRUE(answer.contains("error")) << answer;
    EXPECT_FALSE(stdfs::exists(work / "escaped.txt"));
    EXPECT_FALSE(stdfs::exists(work / "deep" / "escaped.txt"));
    // symlink_status looks at the link itself. A plain exists(path) follows it, and would report a
    // link whose destination is missing as absent.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(target / "up")));
    // A refusal covers the whole archive: the harmless entry that comes first must not be left in
    // the target either.
    EXPECT_FALSE(stdfs::exists(target / "ok.txt"));
    // Without this, something left by one archive would be counted against the next.
    stdfs::remove_all(work / "deep");
  }
}

TEST(ArchiveCommands, LocalRoundTripsAndRefusals) {
  TempDir dir("archive-local");
  TempDir home("archive-home");
  testing::BridgeProcess bridge(home.path());
  int id = 0;
  // Each request gets a fresh id, and the answer's id is dropped because it differs from call to
  // call and would spoil the comparisons with fixed answers.
  const Side side{[&](const std::string& cmd, json args) {
                    auto answer = bridge.call(++id, cmd, args);
                    answer.erase("id");
                    return answer;
                  },
                  "sftp_extract_local_archive", "sftp_compress_local_archive"};
  round_trip(side, dir.path() / "tgz", ".tar.gz", true);
  // The link is packed here too, unlike in the remote zip case, so the local zip has to bring back
  // the same tree with the link in it.
  round_trip(side, dir.path() / "zip", ".zip", true);
  refuses_hostile_archives(side, dir.path() / "hostile");
  // The parent folder exists and the archive name is usable, which leaves the empty list as the
  // reason for the error.
  EXPECT_EQ(side.call(side.compress,
                      {{"parentDir", dir.path().string()}, {"items", json::array()}, {"archiveName", "x.zip"}}),
            json({{"error", "No items selected for compression"}}));
}

TEST(ArchiveCommands, RemoteRoundTripsAndRefusals) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  TempDir dir("archive-remote");
  // The remote commands run as the login user, who has to be able to enter this folder to reach
  // the work folders made below it.
  testing::give_to_server_user(dir.path());
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  const Side side{[&](const std::string& cmd, json args) {
                    args["sessionId"] = remote.session();
                    return remote.call(cmd, args);
                  },
                  "sftp_extract_remote_archive", "sftp_compress_remote_archive"};
  round_trip(side, dir.path() / "tgz", ".tar.gz", true);
  // zip stores what a link points to, so the zip folder has none.
  round_trip(side, dir.path() / "zip", ".zip", false);
  refuses_hostile_archives(side, dir.path() / "hostile");

  for (const char* cmd : {"sftp_extract_remote_archive", "sftp_compress_remote_archive"}) {
    // One object carries the arguments of both commands, so the same call serves either, and the
    // unknown session is what both have to report.
    EXPECT_EQ(remote.call(cmd, {{"sessionId", "nope"},
                                {"archivePath", "a.zip"},
                                {"targetDir", nullptr},
                                {"parentDir", "."},
                                {"items", {"a"}},
                                {"archiveName", "a.zip"}}),
              json({{"error", "Session 'nope' not found"}}));
  }
  EXPECT_EQ(side.call(side.compress,
                      {{"parentDir", dir.path().string()}, {"items", json::array()}, {"archiveName", "x.zip"}}),
            json({{"error", "No items selected for compression"}}));
  const auto broken =
      side.call(side.extract, {{"archivePath", (dir.path() / "missing.tar.gz").string()}, {"targetDir", nullptr}});
  // rfind with position 0 matches at the very start or not at all, so this is a "starts with"
  // test. The rest of the message is left open.
  EXPECT_EQ(broken["error"].get<std::string>().rfind("Archive extraction failed: ", 0), 0u) << broken;
}

TEST(ArchiveCommands, RemoteNamesRelativeToTheHomeFolder) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  RemoteBridge remote;
  ASSERT_TRUE(remote.connected());
  // The server's commands start in the user's home: a bare archive name unpacks there.
  const stdfs::path home = stdfs::path("/home") / testing::SshdPeer::kUser;
  // This folder lies in the user's real home and not in a temporary one, so the session id is put
  // into the name to keep it apart from other runs.
  const std::string name = "brinvale-bare-" + remote.session();
  const stdfs::path folder = home / name;
  stdfs::create_directories(folder);
  std::ofstream(folder / "f") << "f";
  testing::give_to_server_user(folder);
  // A blank after the name changes neither the archive's name nor its format.
  EXPECT_EQ(
      remote.call(
          "sftp_compress_remote_archive",
          {{"sessionId", remote.session()}, {"parentDir", ""}, {"items", {name}}, {"archiveName", name + ".zip "}}),
      json({{"ok", "Archive '" + name + ".zip ' created successfully"}}));
  // Listing the names with unzip succeeds only on a real zip, which shows that ".zip " with its
  // blank was still taken as the zip format.
  const std::vector<std::string> unzip = {"/usr/bin/unzip", "-Z1", (home / (name + ".zip")).string()};
  const auto listing = testing::run_process(unzip);
  EXPECT_EQ(listing.exit_code, 0) << testing::describe(unzip, listing);
  // Once the folder is gone, the file checked below can only come from the archive. The target " "
  // counts as none, and the bare archive name then means the home folder.
  stdfs::remove_all(folder);
  EXPECT_EQ(remote.call("sftp_extract_remote_archive",
                        {{"sessionId", remote.session()}, {"archivePath", name + ".zip"}, {"targetDir", " "}}),
            json({{"ok", "Archive extracted successfully"}}));
  EXPECT_EQ(testing::file_contents(folder / "f"), "f");
  // Nothing else clears the home folder. The checks since the folder was made are EXPECTs, which
  // carry on after a failure, so this cleanup is reached even then.
  stdfs::remove_all(folder);
  stdfs::remove(home / (name + ".zip"));
}

TEST(ArchiveCommands, RemoteZipWithoutZipToolsOnTheServer) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  // A PATH with GNU tar and python3 but no zip, unzip or bsdtar.
  TempDir bin("archive-bin");
  for (const char* tool :
       {"tar", "grep", "python3", "mkdir", "mktemp", "find", "readlink", "cp", "mv", "rm", "awk", "sh", "gzip"}) {
    const stdfs::path in_usr = stdfs::path("/usr/bin") / tool;
    // A tool missing from /usr/bin is linked from /bin. The links are the whole PATH of the
    // session, so a tool left out of the list cannot be found by name there.
    stdfs::create_symlink(stdfs::exists(in_usr) ? in_usr : stdfs::path("/bin") / tool, bin.path() / tool);
  }
  // The login user is not the owner of this folder and needs read and execute on it to find the
  // tools.
  stdfs::permissions(bin.path(), stdfs::perms::others_read | stdfs::perms::others_exec, stdfs::perm_options::add);
  TempDir dir("archive-nozip");
  const stdfs::path work = dir.path() / "work";
  stdfs::create_directories(work);
  make_folder(work, false);
  make_hostile_archives(work);
  const auto original = tree_of(work / kFolder);
  // Packed here; unpacked there by the python fallback.
  testing::run_checked({"/usr/bin/zip", "-r", "-q", "packed.zip", "--", kFolder}, work);
  testing::give_to_server_user(dir.path());
  // SetEnv is a setting of sshd, so the PATH holds for the commands of this server's sessions and
  // not for the test process, which still runs its own zip.
  RemoteBridge remote({"SetEnv PATH=" + bin.path().string()});
  ASSERT_TRUE(remote.connected());

  const auto made = remote.call("sftp_compress_remote_archive", {{"sessionId", remote.session()},
                                                                 {"parentDir", work.string()},
                                                                 {"items", {kFolder}},
                                                                 {"archiveName", "new.zip"}});
  EXPECT_EQ(made["error"].get<std::string>().rfind("Archive compression failed: ", 0), 0u) << made;
  EXPECT_FALSE(stdfs::exists(work / "new.zip"));  // never a tar under a zip name

  EXPECT_EQ(remote.call("sftp_extract_remote_archive", {{"sessionId", remote.session()},
                                                        {"archivePath", (work / "packed.zip").string()},
                                                        {"targetDir", (work / "out").string()}}),
            json({{"ok", "Archive extracted successfully"}}));
  EXPECT_EQ(tree_of(work / "out" / kFolder), original);
  const auto refused = remote.call("sftp_extract_remote_archive", {{"sessionId", remote.session()},
                                                                   {"archivePath", (work / "dotdot.zip").string()},
                                                                   {"targetDir", (work / "t").string()}});
  // The whole message is compared here, because the python fallback is known to be what unpacks:
  // it has to name the offending entry. From the target "t", "../escaped.txt" would land in work.
  EXPECT_EQ(refused, json({{"error",
                            "Archive extraction failed: Refusing an archive entry outside the target folder: "
                            "../escaped.txt"}}));
  EXPECT_FALSE(stdfs::exists(work / "escaped.txt"));
}

TEST(ArchiveCommands, RemoteItemsNamedLikeBsdtarOperands) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  // A server whose tar is bsdtar (as on BSD systems and macOS), which reads an operand
  // "@name" as an archive to copy from and "-C..." as a change of folder, also after "--".
  TempDir bin("archive-bsd-bin");
  stdfs::create_symlink("/usr/bin/bsdtar", bin.path() / "tar");
  stdfs::permissions(bin.path(), stdfs::perms::others_read | stdfs::perms::others_exec, stdfs::perm_options::add);
  TempDir dir("archive-bsd");
  const stdfs::path work = dir.path() / "work";
  stdfs::create_directories(work / "@eaDir");
  std::ofstream(work / "@eaDir" / "x") << "x";
  std::ofstream(work / "-Cq") << "c";
  // This folder gives "-Cq" a valid second meaning, "change to q". Read that way, tar need not
  // fail at all and the file would just be missing from the archive.
  stdfs::create_directories(work / "q");
  testing::give_to_server_user(dir.path());
  RemoteBridge remote({"SetEnv PATH=" + bin.path().string()});
  ASSERT_TRUE(remote.connected());
  EXPECT_EQ(remote.call("sftp_compress_remote_archive", {{"sessionId", remote.session()},
                                                         {"parentDir", work.string()},
                                                         {"items", {"@eaDir", "-Cq"}},
                                                         {"archiveName", "packed.tar.gz"}}),
            json({{"ok", "Archive 'packed.tar.gz' created successfully"}}));
  stdfs::create_directories(work / "out");
  // Unpacked by the test's own tar and not through the bridge, so a fault in packing cannot be
  // hidden by a matching one in unpacking.
  testing::run_checked({"/usr/bin/tar", "-xzf", "../packed.tar.gz"}, work / "out");
  // Maps are compared whole, so a missing item and an extra one both fail. A folder appears with
  // the value "dir", a file with its contents.
  EXPECT_EQ(tree_of(work / "out"),
            (std::map<std::string, std::string>{{"-Cq", "c"}, {"@eaDir", "dir"}, {"@eaDir/x", "x"}}));
}

}  // namespace
}  // namespace brinvale

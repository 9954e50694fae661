// Archive kinds, entry names that would leave the target, and local packing and unpacking.
#include "tools/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/operation_error.h"
#include "fs/channel_fs.h"
#include "local/error.h"
#include "sftp/fake_server.h"
#include "support/files.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using tools::ArchiveKind;

TEST(ArchiveKind, ByTheEndOfTheNameInAnyCase) {
  struct Case {
    const char* name;
    ArchiveKind kind;
  };
  // Tar is also the answer for names that match nothing else: "a.gz" lacks the ".tar" part and
  // "zip" has no dot, so both end up there.
  const std::vector<Case> cases = {
      {"a.zip", ArchiveKind::Zip},      {"A.ZIP", ArchiveKind::Zip},        {"a.tar.gz", ArchiveKind::TarGz},
      {"a.TGZ", ArchiveKind::TarGz},    {"a.tar.bz2", ArchiveKind::TarBz2}, {"a.tbz2", ArchiveKind::TarBz2},
      {"a.Tar.Xz", ArchiveKind::TarXz}, {"a.txz", ArchiveKind::TarXz},      {"a.7z", ArchiveKind::SevenZip},
      {"a.tar", ArchiveKind::Tar},      {"a.gz", ArchiveKind::Tar},         {"zip", ArchiveKind::Tar},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::archive_kind(c.name), c.kind) << c.name;
}

TEST(ArchiveEntries, NamesThatLeaveTheTarget) {
  // A backslash separates parts just as a slash does, so "\x" counts as absolute and "a\..\..\x"
  // climbs out. "a/.." is refused too, although it only leads back to the target itself.
  for (const char* name : {"../x", "a/../../x", "..", "a/..", "/etc/passwd", "\\x", "a\\..\\..\\x"}) {
    EXPECT_TRUE(tools::entry_leaves_target(name)) << name;
  }
  // Two dots matter only as a whole part of the name: "..a", "a.." and "..b" are ordinary names.
  // The empty name stays inside as well.
  for (const char* name : {"a", "a/b/", "..a", "a..", "a/..b/c", "./a", ""}) {
    EXPECT_FALSE(tools::entry_leaves_target(name)) << name;
  }
}

TEST(RemoteArchiveCommands, EveryValueIsOneQuotedWord) {
  // The output name stands before "--", where "-out.zip" would be read as options, so it gets
  // "./". The items follow "--" and need no prefix. The quote in "it's" closes the word, adds an
  // escaped quote and opens the word again. Plain tar is tried last and only if its version text
  // names bsdtar, because GNU tar would write an ordinary tar under the zip name.
  const auto zip = tools::remote_compress_command("/srv/it's", {"-a b", "c;$d"}, "-out.zip").value();
  EXPECT_EQ(zip,
            "cd -- '/srv/it'\\''s' && (zip -r -q './-out.zip' -- '-a b' 'c;$d' 2>&1 || "
            "bsdtar -acf './-out.zip' -- '-a b' 'c;$d' 2>&1 || (tar --version 2>/dev/null | grep -q bsdtar && "
            "tar -acf './-out.zip' -- '-a b' 'c;$d' 2>&1))");
  // The ending is matched in any case, but the file keeps the name as typed. A name without a
  // leading dash gets no "./".
  EXPECT_EQ(tools::remote_compress_command(".", {"x"}, "x.TAR.XZ").value(),
            "cd -- '.' && tar -cJf 'x.TAR.XZ' -- 'x' 2>&1");
  // A shell word cannot hold a NUL byte, so there is no command at all rather than one with a
  // shortened name.
  EXPECT_EQ(tools::remote_compress_command(".", {std::string("a\0b", 3)}, "x.tar"), std::nullopt);
  const auto extract = tools::remote_extract_command("/srv/a'b.tgz", "-t").value();
  // Only the two ends of the command are checked, which leaves the script between them free to
  // change. After the script come its arguments: the first is $0, then the compression, the target
  // and the archive. The target "-t" becomes "./-t" so that it cannot pass for an option.
  EXPECT_EQ(extract.rfind("sh -c '", 0), 0u);
  const std::string tail = "' brinvale-extract gz './-t' '/srv/a'\\''b.tgz'";
  EXPECT_EQ(extract.substr(extract.size() - tail.size()), tail);
}

TEST(RemoteArchiveCommands, ItemsBeyondTheLineGoOnStandardInput) {
  // The last argument limits the command line. This command has 44 characters, which fits in 100,
  // so it is the same one remote_compress_command gives and standard input stays empty.
  const auto fits = tools::remote_compress_job(".", {"x"}, "x.TAR.XZ", 100).value();
  EXPECT_EQ(fits.command, "cd -- '.' && tar -cJf 'x.TAR.XZ' -- 'x' 2>&1");
  EXPECT_EQ(fits.input, "");
  // The values stay quoted words of the line; the items go NUL-separated to the packer.
  const auto zip = tools::remote_compress_job("/srv/it's", {"-a b", "@x", "c\nd"}, "-out.zip", 100).value();
  const std::string tail = "' brinvale-compress '/srv/it'\\''s' zip './-out.zip'";
  EXPECT_EQ(zip.command.rfind("sh -c '", 0), 0u);
  EXPECT_EQ(zip.command.substr(zip.command.size() - tail.size()), tail);
  // The length is given because the literal holds NUL bytes: 5 for "-a b", 5 for "./@x" and 4 for
  // "c\nd", each with its NUL, make 14. "@x" gets "./" because bsdtar would take it for an archive
  // to copy from. The line break survives since only NUL ends an item.
  EXPECT_EQ(zip.input, std::string("-a b\0./@x\0c\nd\0", 14));
  // With a limit of 10 even a single short item goes to standard input. For a tar the script
  // receives the packer's flags, here -czf, where a zip passes the word "zip".
  const auto tar = tools::remote_compress_job(".", {"x"}, "x.tgz", 10).value();
  EXPECT_TRUE(tar.command.ends_with("' brinvale-compress '.' -czf 'x.tgz'")) << tar.command;
  // On standard input a NUL inside a name would split it into two items, so it is refused here
  // too.
  EXPECT_FALSE(tools::remote_compress_job(".", {std::string("a\0b", 3)}, "x.tar", 10).has_value());
}

class LocalArchiveTest : public ::testing::Test {
 protected:
  // Runs in the test's folder, so relative archive names in args end up there. Writing entries
  // from a script allows names and links that a normal packer would not store.
  void python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::run_checked(argv, dir_.path());
  }
  // Gives the error text, or "extracted" if nothing was thrown, so that a comparison fails with a
  // readable value. Exceptions of other types pass through and fail the test.
  std::string refusal(const stdfs::path& archive, const stdfs::path& target) {
    try {
      tools::extract_local_archive(archive.string(), target.string());
    } catch (const local::LocalError& e) {
      return e.what();
    }
    return "extracted";
  }

  // A folder holding links to these programs only, for a PATH without the others.
  stdfs::path with_tools(const std::vector<std::string>& tools) {
    // The counter goes up first, giving "bin-1", "bin-2" and so on, so each call has a folder of
    // its own and one test can hold several tool sets.
    const stdfs::path bin = dir_.path() / ("bin-" + std::to_string(++bins_));
    stdfs::create_directories(bin);
    // A symlink can be made even if its target is missing. A tool that is not installed leaves a
    // dangling link, which a PATH search cannot run.
    for (const auto& tool : tools) stdfs::create_symlink(stdfs::path("/usr/bin") / tool, bin / tool);
    return bin;
  }

  testing::TempDir dir_{"local-archive"};
  int bins_ = 0;
};

TEST_F(LocalArchiveTest, RefusesEntriesAndLinksLeadingOut) {
  const stdfs::path outside = dir_.path() / "outside";
  stdfs::create_directories(outside);
  // The harmless entry comes first, so the later check for an empty target also shows that nothing
  // unpacked before the refusal was kept.
  python(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w'); z.writestr('ok.txt', 'ok'); z.writestr('../escaped.txt', 'bad'); "
      "z.close()",
      {"dotdot.zip"});
  // The first archive makes a link to the outside folder and then writes through it. In the
  // second, each link looks harmless as text: "a/b2" to "b/../.." reads as a/b/../.., the target
  // itself. On disk "b" leads to "a", so the first ".." reaches the target and the second goes
  // above it.
  python(
      "import io, sys, tarfile\n"
      "t = tarfile.open(sys.argv[1], 'w:gz')\n"
      "def link(name, to):\n"
      "  i = tarfile.TarInfo(name); i.type = tarfile.SYMTYPE; i.linkname = to; t.addfile(i)\n"
      "def file(name):\n"
      "  i = tarfile.TarInfo(name); i.size = 3; t.addfile(i, io.BytesIO(b'bad'))\n"
      "link('esc', sys.argv[2]); file('esc/planted')\n"
      "t.close()\n"
      "t = tarfile.open(sys.argv[3], 'w:gz')\n"
      "file('a/f'); link('a/sibling', '../a/f'); link('a/b', '../a'); link('a/b2', 'b/../..')\n"
      "t.close()",
      {"absolute.tar.gz", outside.string(), "chained.tar.gz"});
  // With bsdtar, and with unzip and GNU tar in its place (their listings are checked here).
  const stdfs::path no_bsdtar = with_tools({"unzip", "tar", "gzip"});
  for (const bool have_bsdtar : {true, false}) {
    SCOPED_TRACE(have_bsdtar ? "bsdtar" : "unzip and tar");
    // Optional, because only the second round replaces PATH. It is destroyed at the end of that
    // round, which restores the old value.
    std::optional<testing::ScopedEnv> path;
    if (!have_bsdtar) path.emplace("PATH", no_bsdtar.string());
    for (const char* archive : {"dotdot.zip", "absolute.tar.gz", "chained.tar.gz"}) {
      // Each archive and tool set gets its own target, so leftovers of one run cannot affect the
      // check of another.
      const stdfs::path target = dir_.path() / (std::string(archive) + (have_bsdtar ? "-a" : "-b"));
      const std::string answer = refusal(dir_.path() / archive, target);
      std::string expected = "Local extraction failed: ";
      // "refusing the " is expected where the listing is checked before unpacking: for the chained
      // links in both rounds, and for the ".." entry when bsdtar is absent. In the other cases
      // only the common start of the message is fixed.
      if (std::string(archive) == "chained.tar.gz" || (!have_bsdtar && std::string(archive) == "dotdot.zip")) {
        expected += "refusing the ";
      }
      EXPECT_EQ(answer.rfind(expected, 0), 0u) << archive << ": " << answer;
      // is_empty throws for a missing path, so the target must exist and hold nothing, not even a
      // scratch folder.
      EXPECT_TRUE(stdfs::is_empty(target)) << archive;
    }
  }
  EXPECT_TRUE(stdfs::is_empty(outside));
  // The targets are direct children of dir_, so "../escaped.txt" would have landed here.
  EXPECT_FALSE(stdfs::exists(dir_.path() / "escaped.txt"));
}

TEST_F(LocalArchiveTest, LinksInsideTheTargetAndMergingIntoExistingFolders) {
  // From inside ".bin" the link text "../pkg/bin/cli.js" leads to pkg/bin/cli.js, which is still
  // within the target, so it must be accepted.
  python(
      "import io, sys, tarfile\n"
      "t = tarfile.open(sys.argv[1], 'w:gz')\n"
      "def add(name, data):\n"
      "  i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
      "add('pkg/bin/cli.js', b'new'); add('top.txt', b'top')\n"
      "i = tarfile.TarInfo('.bin/cli'); i.type = tarfile.SYMTYPE; i.linkname = '../pkg/bin/cli.js'; t.addfile(i)\n"
      "t.close()",
      {"links.tar.gz"});
  const stdfs::path target = dir_.path() / "project";
  stdfs::create_directories(target / "pkg" / "bin");
  // keep.txt is not in the archive and cli.js is: the first shows that existing folders are
  // merged, the second that existing files are overwritten.
  std::ofstream(target / "pkg" / "keep.txt") << "keep";
  std::ofstream(target / "pkg" / "bin" / "cli.js") << "old";
  EXPECT_EQ(tools::extract_local_archive((dir_.path() / "links.tar.gz").string(), target.string()),
            "Archive extracted successfully");
  EXPECT_EQ(testing::file_contents(target / "pkg" / "keep.txt"), "keep");
  EXPECT_EQ(testing::file_contents(target / "pkg" / "bin" / "cli.js"), "new");
  // This reads through the link, so it must still resolve at its final place and reach the new
  // file.
  EXPECT_EQ(testing::file_contents(target / ".bin" / "cli"), "new");
  EXPECT_EQ(testing::file_contents(target / "top.txt"), "top");
  // Nothing of the scratch folder stays behind.
  for (const auto& entry : stdfs::directory_iterator(target)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".brinvale-extract", 0), std::string::npos) << entry.path();
  }
}

TEST_F(LocalArchiveTest, ZipNeedsBsdtarOrZipAndNeverGetsATar) {
  stdfs::create_directories(dir_.path() / "src");
  std::ofstream(dir_.path() / "src" / "f") << "f";
  struct Case {
    std::vector<std::string> tools;
    const char* name;
    bool made;
  };
  // The listed tools are the only ones on PATH. With just tar and gzip, a zip or 7z must fail,
  // since a tar under such a name would mislead whoever opens it.
  const std::vector<Case> cases = {
      {{"zip"}, "by-zip.zip", true},
      {{"tar", "gzip"}, "none.zip", false},
      {{"tar", "gzip"}, "none.7z", false},
      {{"bsdtar"}, "seven.7z", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ScopedEnv path("PATH", with_tools(c.tools).string());
    try {
      EXPECT_EQ(tools::compress_local_archive(dir_.path().string(), {"src"}, c.name),
                std::string("Archive '") + c.name + "' created successfully");
      // Reached only if nothing was thrown. With its counterpart in the handler it catches both an
      // unexpected success and an unexpected failure.
      EXPECT_TRUE(c.made);
    } catch (const local::LocalError& e) {
      EXPECT_FALSE(c.made) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Local compression failed: ", 0), 0u) << e.what();
    }
    // A failed run must not leave a partial archive behind.
    EXPECT_EQ(stdfs::exists(dir_.path() / c.name), c.made);
  }
  // What they made is what their names say.
  const auto listing = testing::run_checked({"/usr/bin/unzip", "-Z1", "by-zip.zip"}, dir_.path());
  EXPECT_EQ(listing.out, "src/\nsrc/f\n");
  // A 7z file starts with the bytes "7z", while a tar would start with the name of its first
  // entry.
  EXPECT_EQ(testing::file_contents(dir_.path() / "seven.7z").substr(0, 2), "7z");
}

TEST_F(LocalArchiveTest, ItemsNamedLikeBsdtarOperandsArePackedAsThemselves) {
  // bsdtar reads an operand "@name" as an archive to copy from and "-C..." as a change of
  // folder, also after "--"; such items must still be packed as the files they are.
  stdfs::create_directories(dir_.path() / "@eaDir");
  std::ofstream(dir_.path() / "@eaDir" / "x") << "x";
  // Read as an option, this name means "change to folder q". That folder is made below with a file
  // in it, so a misreading would find a real place and lose this item without an error.
  std::ofstream(dir_.path() / "-Cq") << "c";
  stdfs::create_directories(dir_.path() / "q");
  std::ofstream(dir_.path() / "q" / "other") << "o";
  // Offers bsdtar under the name "tar", as macOS does, so code that judges by the program's name
  // alone would treat it as GNU tar. with_tools cannot build this, since its links keep the tools'
  // names.
  const stdfs::path bsd_tar = dir_.path() / "bin-bsd-tar";
  stdfs::create_directories(bsd_tar);
  stdfs::create_symlink("/usr/bin/bsdtar", bsd_tar / "tar");
  struct Case {
    stdfs::path tools;
    const char* name;
  };
  // GNU tar starts gzip as a separate program, so the .tar.gz case needs both on PATH.
  const std::vector<Case> cases = {
      {with_tools({"bsdtar"}), "by-bsdtar.zip"},
      {with_tools({"zip"}), "by-zip.zip"},
      {with_tools({"tar", "gzip"}), "by-gnu.tar.gz"},
      {bsd_tar, "by-bsd.tar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block puts PATH back before the listing below is run.
      const testing::ScopedEnv path("PATH", c.tools.string());
      EXPECT_EQ(tools::compress_local_archive(dir_.path().string(), {"@eaDir", "-Cq"}, c.name),
                std::string("Archive '") + c.name + "' created successfully");
    }
    // bsdtar lists zip files as well as tars, so one command serves all the cases.
    const std::vector<std::string> argv = {"/usr/bin/bsdtar", "-tf", c.name};
    const auto listing = testing::run_process(argv, dir_.path());
    ASSERT_EQ(listing.exit_code, 0) << testing::describe(argv, listing);
    std::vector<std::string> names;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
      // Packers differ in whether they store a leading "./" and a slash after folders. Both are
      // removed, so "./@eaDir/" becomes "@eaDir", and sorting takes away differences in order.
      if (line.rfind("./", 0) == 0) line.erase(0, 2);
      if (!line.empty() && line.back() == '/') line.pop_back();
      names.push_back(line);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"-Cq", "@eaDir", "@eaDir/x"}));
  }
}

TEST_F(LocalArchiveTest, Failures) {
  const stdfs::path missing = dir_.path() / "missing.zip";
  EXPECT_EQ(refusal(missing, dir_.path() / "never"), "Archive file not found: " + missing.string());
  // The archive is looked for before the target is created, so a mistyped name leaves no empty
  // folder.
  EXPECT_FALSE(stdfs::exists(dir_.path() / "never"));
  std::ofstream(dir_.path() / "junk.zip") << "not an archive";
  EXPECT_EQ(refusal(dir_.path() / "junk.zip", dir_.path() / "junk").rfind("Local extraction failed: ", 0), 0u);
  try {
    tools::compress_local_archive((dir_.path() / "nope").string(), {"x"}, "x.zip");
    ADD_FAILURE() << "compressed in a missing folder";
  } catch (const local::LocalError& e) {
    EXPECT_EQ(std::string(e.what()), "Directory not found: " + (dir_.path() / "nope").string());
  }
  // The folder exists here, so it is the empty item list that is refused.
  EXPECT_THROW(tools::compress_local_archive(dir_.path().string(), {}, "x.zip"), local::LocalError);
}

// A session with no shell (here a bare SFTP channel) gets the remote archive tools'
// own refusals, and nothing runs.
TEST(RemoteArchive, ASessionWithoutAShellIsRefusedWithTheToolsOwnText) {
  auto fake = sftp::client::testing::start_fake_session({});
  auto remote = fs::channel_testing::remote_fs_of(*fake.session);
  // The precondition for the rest: with a shell present the calls below would try to run commands,
  // so the test stops here.
  ASSERT_EQ(remote.shell(), nullptr);
  // The remote tools report through OperationError, unlike the local ones, which throw LocalError.
  // The fallback text makes a missing refusal show up in the comparison.
  auto refusal = [](auto run) {
    try {
      run();
    } catch (const OperationError& e) {
      return std::string(e.what());
    }
    return std::string("no refusal");
  };
  EXPECT_EQ(refusal([&] { tools::extract_remote_archive(remote, "/srv/a.zip", ""); }),
            "Remote archive extraction requires an SSH/SFTP session");
  EXPECT_EQ(refusal([&] { tools::compress_remote_archive(remote, "/srv", {"a"}, "a.zip"); }),
            "Remote archive compression requires an SSH/SFTP session");
}

}  // namespace
}  // namespace brinvale

/*
 * Runs the session's path calls against a real server and then looks at the same folder through
 * std::filesystem, so that the client's answers are checked against the disk itself. Each test has
 * its own fixture and therefore starts with an empty folder. Within a test the steps build on one
 * another, which is why a failed step mostly ends it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server_fixture.h"

namespace brinvale::sftp::client {
namespace {

namespace stdfs = std::filesystem;

// One folder and one file go through their whole life, and the order matters: rmdir works at the
// end only because the renamed file was removed before it. The content "A" shows that the rename
// moved the file and did not just create a new name.
TEST(PathOperationsTest, MkdirRenameRemoveAndRmdirChangeTheDisk) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  ASSERT_TRUE(s.mkdir(server.path("d"), FileAttrs::with_permissions(0700)));
  EXPECT_TRUE(stdfs::is_directory(server.dir() / "d"));
  testing::write_local(server.dir() / "d" / "a", "A");
  ASSERT_TRUE(s.rename(server.path("d/a"), server.path("d/b")));
  EXPECT_FALSE(stdfs::exists(server.dir() / "d" / "a"));
  EXPECT_EQ(testing::read_local(server.dir() / "d" / "b"), "A");
  ASSERT_TRUE(s.remove_file(server.path("d/b")));
  EXPECT_FALSE(stdfs::exists(server.dir() / "d" / "b"));
  ASSERT_TRUE(s.remove_dir(server.path("d")));
  EXPECT_FALSE(stdfs::exists(server.dir() / "d"));
}

TEST(PathOperationsTest, PosixRenameReplacesAnExistingFileWherePlainRenameRefuses) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  // Replacing the target relies on an OpenSSH extension, so the server must have announced it.
  ASSERT_TRUE(s.server().has(proto::kExtPosixRename));
  testing::write_local(server.dir() / "from", "new");
  testing::write_local(server.dir() / "to", "old");
  // The plain rename has to fail because "to" exists, and it must leave both files as they were
  // for the second rename.
  EXPECT_FALSE(s.rename(server.path("from"), server.path("to"), SftpSession::RenameMode::Plain));
  EXPECT_EQ(testing::read_local(server.dir() / "to"), "old");
  ASSERT_TRUE(s.rename(server.path("from"), server.path("to"), SftpSession::RenameMode::Posix));
  EXPECT_EQ(testing::read_local(server.dir() / "to"), "new");
  EXPECT_FALSE(stdfs::exists(server.dir() / "from"));
}

TEST(PathOperationsTest, SymlinkPointsTheLinkAtTheTargetAndReadLinkAnswersTheTarget) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  // With swapped arguments the server would be asked to create "target" in its working folder,
  // where this file already stands, and the call would fail.
  testing::write_local(server.dir() / "target", "T");
  // A relative target, which only works if the two arguments travel in the right order.
  ASSERT_TRUE(s.symlink("target", server.path("link")));
  ASSERT_TRUE(stdfs::is_symlink(server.dir() / "link"));
  EXPECT_EQ(stdfs::read_symlink(server.dir() / "link"), stdfs::path("target"));
  Result<std::string> read = s.read_link(server.path("link"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), "target");

  // stat follows the link to the one-byte file, while lstat describes the link itself.
  Result<FileAttrs> through = s.stat(server.path("link"));
  Result<FileAttrs> itself = s.lstat(server.path("link"));
  ASSERT_TRUE(through && itself);
  EXPECT_TRUE(through.value().is_regular());
  EXPECT_EQ(through.value().size, 1U);
  EXPECT_TRUE(itself.value().is_symlink());
}

TEST(PathOperationsTest, HardlinkCanonicalizeAndStatvfs) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  testing::write_local(server.dir() / "one", "1");
  ASSERT_TRUE(s.hardlink(server.path("one"), server.path("two")));
  // Compares the identity of the files, not their content, so a copy would not pass.
  EXPECT_TRUE(stdfs::equivalent(server.dir() / "one", server.dir() / "two"));

  stdfs::create_directories(server.dir() / "x" / "y");
  // Joining paths does not tidy them, so the dots reach the server and are resolved there. The
  // expected value goes through canonical() too, in case the temporary folder itself lies behind a
  // symlink.
  Result<std::string> real = s.canonicalize(server.path("x/./y/../y"));
  ASSERT_TRUE(real);
  EXPECT_EQ(real.value(), stdfs::canonical(server.dir() / "x" / "y").string());

  Result<FsStats> stats = s.statvfs(server.path("x"));
  ASSERT_TRUE(stats);
  // The figures depend on the machine's file system, so they are only required to be above zero.
  EXPECT_GT(stats.value().blocks, 0U);
  EXPECT_GT(stats.value().namemax, 0U);
}

}  // namespace
}  // namespace brinvale::sftp::client

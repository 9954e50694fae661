/*
 * Sets attributes on a file through the session, reads them back over the same session or straight
 * from the server's directory, and compares. The tests go by path and by open handle. The last one
 * covers attribute sets that the client refuses itself, so that no request goes out.
 */
#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"

namespace brinvale::sftp::client {
namespace {

TEST(AttributesRoundTripTest, SetMetadataThenStatAnswersWhatWasSet) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  testing::write_local(server.dir() / "f", "12345");
  struct Case {
    std::uint32_t permissions;
    std::uint32_t atime;
    std::uint32_t mtime;
  };
  const std::vector<Case> cases = {
      {0600, 1000000000U, 1000000001U},
      {0755, 1600000000U, 1234567890U},
      {04711, 0U, 4000000000U},  // set-uid bit and a time past 2038 in 32 bits
  };
  for (const Case& c : cases) {
    FileAttrs set;
    set.permissions = c.permissions;
    set.atime = c.atime;
    set.mtime = c.mtime;
    ASSERT_TRUE(s.set_metadata(server.path("f"), set));
    Result<FileAttrs> got = s.stat(server.path("f"));
    ASSERT_TRUE(got);
    // STAT answers the file type in the same number: a regular file set to 0600 comes back as
    // 0100600, and the mask leaves 0600. The type bits are tested on the next line.
    EXPECT_EQ(*got.value().permissions & 07777U, c.permissions);
    EXPECT_TRUE(got.value().is_regular());
    EXPECT_EQ(got.value().atime, c.atime);
    EXPECT_EQ(got.value().mtime, c.mtime);
    EXPECT_EQ(got.value().size, 5U);
  }
}

TEST(AttributesRoundTripTest, SizeTruncatesAndOwnerIsAnswered) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  testing::write_local(server.dir() / "f", "1234567890");
  FileAttrs shrink;
  shrink.size = 4;
  ASSERT_TRUE(s.set_metadata(server.path("f"), shrink));
  EXPECT_EQ(testing::read_local(server.dir() / "f"), "1234");

  Result<RemoteFile> file = s.open(server.path("f"), proto::kOpenRead | proto::kOpenWrite);
  ASSERT_TRUE(file);
  FileAttrs owner;
  // These are the ids the test process already has, so no change of owner that would need root is
  // asked for.
  owner.uid = ::getuid();
  owner.gid = ::getgid();
  ASSERT_TRUE(s.fsetstat(file.value(), owner));
  Result<FileAttrs> got = s.fstat(file.value());
  ASSERT_TRUE(got);
  EXPECT_EQ(got.value().uid, ::getuid());
  EXPECT_EQ(got.value().gid, ::getgid());
  EXPECT_TRUE(s.close(file.value()));
}

TEST(AttributesRoundTripTest, HalfAPairIsRefusedBeforeItIsSent) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  testing::write_local(server.dir() / "f", "x");
  // SFTP version 3 has one flag for uid and gid together and one for atime and mtime together, so
  // a lone half has no encoding.
  FileAttrs only_uid;
  only_uid.uid = 0;
  FileAttrs only_mtime;
  only_mtime.mtime = 5;
  for (const FileAttrs& attrs : {only_uid, only_mtime}) {
    Status set = s.set_metadata(server.path("f"), attrs);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().kind, SftpError::Kind::Local);
    Status made = s.mkdir(server.path("d"), attrs);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, SftpError::Kind::Local);
  }
  // Neither mkdir left a folder behind, and the session still answers after four refusals.
  EXPECT_FALSE(std::filesystem::exists(server.dir() / "d"));
  EXPECT_TRUE(s.stat(server.path("f")));
}

}  // namespace
}  // namespace brinvale::sftp::client

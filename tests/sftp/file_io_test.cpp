/*
 * Checks a session's file calls against a server fixture whose folder the tests also reach
 * directly on disk. Each test starts its own fixture and borrows the session from it. A handle
 * comes from open or create, carries the offset that reads and writes move on, and is closed
 * before the file's bytes on disk are compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"
#include "sftp/protocol.h"

namespace brinvale::sftp::client {
namespace {

// The span only points into `s`, so the string must outlive every use of it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(FileIoTest, WriteSeekReadAndFstatThroughOneHandle) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  // Longer than several WRITE packets and READ requests, so both split and pipeline.
  const std::string data = testing::random_bytes(3 * 1024 * 1024 + 17, 7);
  Result<RemoteFile> file = s.open(server.path("f"), proto::kOpenRead | proto::kOpenWrite | proto::kOpenCreate);
  ASSERT_TRUE(file) << file.error().describe();
  ASSERT_TRUE(s.write(file.value(), bytes_of(data)));
  // The offset counts the written bytes before the flush.
  EXPECT_EQ(file.value().offset, data.size());
  ASSERT_TRUE(s.flush(file.value()));

  s.seek(file.value(), 1000);
  Result<Bytes> middle = s.read(file.value(), 5000);
  ASSERT_TRUE(middle);
  EXPECT_EQ(text(middle.value()), data.substr(1000, 5000));
  EXPECT_EQ(file.value().offset, 6000U);

  s.seek(file.value(), 0);
  // A read past the end succeeds with the bytes there are; one that starts at the end succeeds
  // with none.
  Result<Bytes> all = s.read(file.value(), data.size() + 4096);  // asks past the end
  ASSERT_TRUE(all);
  EXPECT_EQ(all.value().size(), data.size());
  EXPECT_TRUE(text(all.value()) == data);
  Result<Bytes> at_end = s.read(file.value(), 10);
  ASSERT_TRUE(at_end);
  EXPECT_TRUE(at_end.value().empty());

  Result<FileAttrs> attrs = s.fstat(file.value());
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs.value().size, data.size());
  ASSERT_TRUE(s.close(file.value()));
  EXPECT_TRUE(testing::read_local(server.dir() / "f") == data);
}

TEST(FileIoTest, OpenFlagsDecideWhatHappensToExistingContent) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  struct Case {
    std::string name;
    std::uint32_t flags;
    std::string after;  // the file's content after writing "NEW" at offset 0
  };
  // "NEW" covers the first three of the eleven old bytes unless the file is emptied first; with
  // append it lands after them, although the handle starts at offset 0.
  const std::vector<Case> cases = {
      {"write overwrites in place and keeps the rest", proto::kOpenWrite, "NEW-content"},
      {"truncate empties first", proto::kOpenWrite | proto::kOpenTruncate, "NEW"},
      {"append writes at the end", proto::kOpenWrite | proto::kOpenAppend, "old-contentNEW"},
  };
  for (const Case& c : cases) {
    // Written afresh for each case, or the next would start from the last one's result.
    testing::write_local(server.dir() / "g", "old-content");
    Result<RemoteFile> file = s.open(server.path("g"), c.flags);
    ASSERT_TRUE(file) << c.name;
    ASSERT_TRUE(s.write(file.value(), bytes_of("NEW"))) << c.name;
    ASSERT_TRUE(s.close(file.value())) << c.name;
    EXPECT_EQ(testing::read_local(server.dir() / "g"), c.after) << c.name;
  }
}

TEST(FileIoTest, CreateGivesTheNewFileItsPermissionsAndExclusiveCreateWorksOnce) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  Result<RemoteFile> made = s.create(server.path("new"), 0640);
  ASSERT_TRUE(made);
  ASSERT_TRUE(s.close(made.value()));
  Result<FileAttrs> attrs = s.stat(server.path("new"));
  ASSERT_TRUE(attrs);
  EXPECT_TRUE(attrs.value().is_regular());
  // umask can only be read by setting it, so the old mask is put back at once.
  mode_t mask = ::umask(0);  // the server inherits ours
  ::umask(mask);
  // 0777 drops the file type bits; a mask of 077, for example, turns 0640 into 0600.
  EXPECT_EQ(*attrs.value().permissions & 0777U, 0640U & ~static_cast<unsigned>(mask));

  const std::uint32_t exclusive = proto::kOpenWrite | proto::kOpenCreate | proto::kOpenExclusive;
  Result<RemoteFile> first = s.open(server.path("once"), exclusive);
  ASSERT_TRUE(first);
  ASSERT_TRUE(s.close(first.value()));
  // Closing the handle left the file in place, so exclusive create must fail.
  EXPECT_FALSE(s.open(server.path("once"), exclusive));
}

}  // namespace
}  // namespace brinvale::sftp::client

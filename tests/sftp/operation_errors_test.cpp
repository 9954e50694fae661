/*
 * Sends a real OpenSSH sftp-server requests it must refuse and checks what the client reports for
 * them. One session and one small folder tree serve a whole table of failing calls, so a refusal
 * must also leave the session usable for the next call. Some calls return a plain Status and
 * others a Result with a value, and a small adapter brings both to one shape. A second test covers
 * a failure that shows only after a successful open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server_fixture.h"
#include "sftp/protocol.h"

namespace brinvale::sftp::client {
namespace {

// Each operation's error path against OpenSSH's server: the status code and message it
// answers. The cases fail for root too (CI runs as root, where permission bits do not stop it).
TEST(OperationErrorsTest, EachFailureCarriesTheServersStatus) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  // The inner folder keeps "folder" from being empty, which is what makes its rmdir fail.
  std::filesystem::create_directories(server.dir() / "folder" / "inner");
  testing::write_local(server.dir() / "file", "x");
  // The parent is absent as well as the last part. If only the last part were absent, mkdir would
  // succeed instead of answering kNoSuchFile.
  const std::string missing = server.path("missing/deeper");
  const std::string folder = server.path("folder");
  const std::string file = server.path("file");

  struct Case {
    std::string name;
    std::function<Status()> run;
    std::uint32_t code;
    std::string message;
  };
  // Keeps just the error of a Result, so that calls with different value types all fit
  // std::function<Status()>. A success becomes an empty Status, which tests as true and trips the
  // ASSERT_FALSE in the loop.
  auto status_of = [](auto result) -> Status {
    if (result) return {};
    return result.error();
  };
  // The lambdas capture by reference and run in the loop below, while the session and the paths
  // are still in scope. A refused call changes nothing on disk, so the cases do not depend on
  // their order. The hard link case gets EPERM, because Linux refuses links to folders even for
  // root.
  const std::vector<Case> cases = {
      {"open a missing file", [&] { return status_of(s.open(missing, proto::kOpenRead)); }, proto::kNoSuchFile, "No such file"},
      {"open a folder for writing", [&] { return status_of(s.open(folder, proto::kOpenWrite)); }, proto::kFailure, "Failure"},
      {"create over an existing file exclusively",
       [&] { return status_of(s.open(file, proto::kOpenWrite | proto::kOpenCreate | proto::kOpenExclusive)); },
       proto::kFailure, "Failure"},
      {"stat a missing path", [&] { return status_of(s.stat(missing)); }, proto::kNoSuchFile, "No such file"},
      {"lstat a missing path", [&] { return status_of(s.lstat(missing)); }, proto::kNoSuchFile, "No such file"},
      {"set metadata of a missing path", [&] { return s.set_metadata(missing, FileAttrs::with_permissions(0600)); },
       proto::kNoSuchFile, "No such file"},
      {"read a missing folder", [&] { return status_of(s.read_dir(missing)); }, proto::kNoSuchFile, "No such file"},
      // ENOTDIR: OpenSSH's server counts it as "no such file".
      {"read a file as a folder", [&] { return status_of(s.read_dir(file)); }, proto::kNoSuchFile, "No such file"},
      {"mkdir over an existing folder", [&] { return s.mkdir(folder); }, proto::kFailure, "Failure"},
      {"mkdir inside a missing folder", [&] { return s.mkdir(missing); }, proto::kNoSuchFile, "No such file"},
      {"rmdir a folder that is not empty", [&] { return s.remove_dir(folder); }, proto::kFailure, "Failure"},
      {"rmdir a missing folder", [&] { return s.remove_dir(missing); }, proto::kNoSuchFile, "No such file"},
      {"remove a missing file", [&] { return s.remove_file(missing); }, proto::kNoSuchFile, "No such file"},
      {"remove a folder as a file", [&] { return s.remove_file(folder); }, proto::kFailure, "Failure"},
      {"rename a missing file", [&] { return s.rename(missing, server.path("other")); }, proto::kNoSuchFile, "No such file"},
      {"plain rename over an existing file", [&] { return s.rename(file, folder); }, proto::kFailure, "Failure"},
      {"canonicalize a missing path", [&] { return status_of(s.canonicalize(missing)); }, proto::kNoSuchFile, "No such file"},
      // EINVAL: a bad message, in the server's terms.
      {"read a link that is a file", [&] { return status_of(s.read_link(file)); }, proto::kBadMessage, "Bad message"},
      {"symlink over an existing file", [&] { return s.symlink("anything", file); }, proto::kFailure, "Failure"},
      {"hard link to a folder", [&] { return s.hardlink(folder, server.path("folder-link")); }, proto::kPermissionDenied,
       "Permission denied"},
      {"statvfs of a missing path", [&] { return status_of(s.statvfs(missing)); }, proto::kNoSuchFile, "No such file"},
  };
  for (const Case& c : cases) {
    Status got = c.run();
    // This has to stop the test on a success, because the lines after it read error().
    ASSERT_FALSE(got) << c.name;
    // The kind tells a status answered by the server from failures found by the client, such as a
    // timeout.
    EXPECT_EQ(got.error().kind, SftpError::Kind::Status) << c.name;
    EXPECT_EQ(got.error().code, c.code) << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
  }
  EXPECT_TRUE(s.alive());
}

TEST(OperationErrorsTest, ReadingAFileOpenedAsAFolderFails) {
  testing::ServerFixture server;
  std::filesystem::create_directories(server.dir() / "folder");
  // OpenSSH's server opens a folder read-only like a file; reading it is what fails.
  Result<RemoteFile> opened = server.session().open(server.path("folder"), proto::kOpenRead);
  ASSERT_TRUE(opened);
  Result<Bytes> read = server.session().read(opened.value(), 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, proto::kFailure);
  // The failed read does not end the handle's life: the server still knows it and accepts the
  // close.
  EXPECT_TRUE(server.session().close(opened.value()));
}

}  // namespace
}  // namespace brinvale::sftp::client

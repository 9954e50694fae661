// A new version of a file whose folder is closed to our writes, the file itself open to them:
// no new file can be made beside it, so a saved text and a download alike write over the file
// in place rather than fail. Run in a child process as another user (root passes every
// permission check), so it needs root.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "local/files.h"
#include "local/local_test_helpers.h"
#include "support/temp_dir.h"
#include "support/trees.h"
#include "transfer/download_target.h"

namespace brinvale::transfer {
namespace {

namespace stdfs = std::filesystem;
using brinvale::testing::file_contents;
using brinvale::testing::names_in;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

// Runs `write` in a child process as kOtherUser; what it answers ("no error", or its error).
std::string written_as_other_user(const std::function<std::string()>& write) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string answer = "could not become the other user";
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0) answer = write();
    const ssize_t sent = ::write(pipe_ends[1], answer.data(), answer.size());
    ::_exit(sent == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: " + answer;
  return answer;
}

TEST(ClosedFolder, ASavedTextAndADownloadWriteOverTheFileInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as another user";
  struct Case {
    const char* name;
    std::function<std::string(const std::string& path)> write;
  };
  const std::vector<Case> cases = {
      {"a saved text",
       [](const std::string& path) {
         return brinvale::testing::local_error_of([&] { local::write_local_file_text(path, "new"); });
       }},
      {"a download",
       [](const std::string& path) {
         DownloadTarget target = DownloadTarget::open(path, DownloadTarget::OldFile::KeepUntilWhole);
         if (!target.ok()) return target.error();
         const std::string bytes = "new";
         if (auto failed = target.file().write_all({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
           return *failed;
         }
         return target.finish(std::nullopt).value_or("no error");
       }},
  };
  brinvale::testing::TempDir dir("closed-folder");
  stdfs::permissions(dir.path(), stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                     stdfs::perms::others_read | stdfs::perms::others_exec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path folder = dir.path() / c.name;
    const stdfs::path file = folder / "file.txt";
    stdfs::create_directory(folder);
    brinvale::testing::write_text(file, "the old text");
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    EXPECT_EQ(written_as_other_user([&] { return c.write(file.string()); }), "no error");
    EXPECT_EQ(file_contents(file), "new");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"file.txt"});
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not written over";
  }
}

}  // namespace
}  // namespace brinvale::transfer

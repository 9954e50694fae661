/*
 * Lists folders through a real server and compares names, sizes and kinds with what was put on
 * disk. One test is about amount, with a listing too long for one reply, and the other about
 * unusual names and the different kinds of entries. Files get sizes that can be worked out from
 * their names, so attributes attached to the wrong entry would show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

#include "server_fixture.h"

namespace brinvale::sftp::client {
namespace {

TEST(ReadDirTest, AFolderOfThreeThousandEntriesComesBackWhole) {
  testing::ServerFixture server;
  std::filesystem::create_directories(server.dir() / "big");
  std::set<std::string> want;
  for (int i = 0; i < 3000; ++i) {
    std::string name = fmt::format("entry-{:04}", i);
    // The size follows from the number in the name: entry-0010 gets 10 % 7 = 3 bytes.
    testing::write_local(server.dir() / "big" / name, std::string(static_cast<std::size_t>(i % 7), 'x'));
    want.insert(name);
  }
  Result<std::vector<NameEntry>> entries = server.session().read_dir(server.path("big"));
  ASSERT_TRUE(entries) << entries.error().describe();
  // A set hides duplicates, so the count further down is taken from the vector. Together the two
  // checks also rule out "." and ".." in the result.
  std::set<std::string> got;
  for (const NameEntry& e : entries.value()) {
    got.insert(e.filename);
    // Skips the six characters of "entry-". stoi reads the rest as decimal despite the leading
    // zeros, so "0010" gives 10.
    int index = std::stoi(e.filename.substr(6));
    EXPECT_EQ(e.attrs.size, static_cast<std::uint64_t>(index % 7)) << e.filename;
  }
  EXPECT_EQ(entries.value().size(), 3000U);  // no entry twice
  EXPECT_EQ(got, want);
}

TEST(ReadDirTest, OddNamesAndEntryKindsSurviveTheRoundTrip) {
  testing::ServerFixture server;
  const std::filesystem::path dir = server.dir() / "odd";
  std::filesystem::create_directories(dir);
  const std::vector<std::string> files = {"with space", "quote\"double", "quote'single", "new\nline",
                                          "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "back\\slash", "-dash", " lead"};
  // Each file holds its own name, so its size must equal the name's length in bytes, also where a
  // character takes several bytes.
  for (const auto& f : files) testing::write_local(dir / f, f);
  std::filesystem::create_directories(dir / "sub folder");
  std::filesystem::create_symlink("with space", dir / "link");

  Result<std::vector<NameEntry>> entries = server.session().read_dir(dir.string());
  ASSERT_TRUE(entries);
  std::set<std::string> names;
  for (const NameEntry& e : entries.value()) {
    names.insert(e.filename);
    EXPECT_FALSE(e.longname.empty()) << e.filename;
    if (e.filename == "sub folder") {
      EXPECT_TRUE(e.attrs.is_dir());
    } else if (e.filename == "link") {
      // The attributes belong to the link itself. Had the server followed it, the entry would look
      // like the regular file "with space".
      EXPECT_TRUE(e.attrs.is_symlink());
    } else {
      EXPECT_TRUE(e.attrs.is_regular()) << e.filename;
      EXPECT_EQ(e.attrs.size, e.filename.size()) << e.filename;
    }
  }
  std::set<std::string> want(files.begin(), files.end());
  want.insert("sub folder");
  want.insert("link");
  EXPECT_EQ(names, want);

  // A folder without entries gives a successful, empty list and not an error.
  Result<std::vector<NameEntry>> empty = server.session().read_dir((dir / "sub folder").string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.value().empty());
}

}  // namespace
}  // namespace brinvale::sftp::client

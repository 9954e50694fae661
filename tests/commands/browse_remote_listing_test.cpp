// sftp_list_remote and sftp_canonicalize_remote through the bridge against each test server:
// the listing order, the entry records, path preparation, large folders and failures.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/remote_session_fixture.h"
#include "support/peer_capabilities.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using testing::RemoteSessionTest;

// Stamps access and modification time with a whole number of seconds, so a listing that reports
// seconds can be compared exactly. AT_SYMLINK_NOFOLLOW would stamp a link itself, not its target.
// The ASSERT leaves this helper alone: the calling test goes on with the failure recorded.
void set_mtime(const stdfs::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

using testing::find_entry;
using testing::names_of;

// Holds the shared folder for the tests here. GoogleTest ties parameters to a suite's name, so the
// tests that run on another set of servers need the derived class below, although they use the
// same fixture.
class RemoteListingTest : public RemoteSessionTest {
 protected:
  // A folder with mixed-case and numbered names, folders, a link to a folder and a
  // dangling link.
  stdfs::path make_fixture() {
    const stdfs::path dir = make_dir("list");
    // The names separate the possible orders: by raw bytes "Banana" comes before "apricot",
    // without case it comes after, and "file10" stands before "file9" unless digits are read as
    // numbers.
    for (const char* name : {"b.txt", "apricot", "Banana", "a b.txt", "file10", "file9", "README.md", ".hidden"}) {
      make_file("list/" + std::string(name), name);
    }
    // Five bytes of content, which the record check reads back as size 5.
    const stdfs::path apple = make_file("list/Apple", "apple");
    ::chmod(apple.c_str(), 0640);
    // Giving a file to root needs a privileged test process. EXPECT is used because an ASSERT
    // cannot return from a function that has a result.
    EXPECT_EQ(::lchown(apple.c_str(), 0, 20), 0);
    set_mtime(apple, 1700000000);
    for (const char* name : {"Zeta", "y"}) {
      ::chmod(make_dir("list/" + std::string(name)).c_str(), 0755);
    }
    // The links made below change the time of `list`, not of Zeta, so this stamp survives.
    set_mtime(dir / "Zeta", 1700000100);
    stdfs::create_symlink("Zeta", dir / "to_dir");
    own(dir / "to_dir");
    // The target does not exist, so this entry shows that a listing neither drops a broken link
    // nor fails on it.
    stdfs::create_symlink("../nowhere", dir / "dangling");
    own(dir / "dangling");
    return dir;
  }
};

INSTANTIATE_TEST_SUITE_P(Peers, RemoteListingTest, ::testing::Values(testing::PeerKind::Sshd), testing::PeerName());

// The listing's order and records, on every kind of server: each protocol tells what it can
// (SFTP the whole mode and the times; FTP's LIST and MLSD the permission bits alone, no time,
// and the owner as the server names it).
class RemoteListingRecords : public RemoteListingTest {};

INSTANTIATE_TEST_SUITE_P(Peers, RemoteListingRecords, ::testing::ValuesIn(testing::all_peers()), testing::PeerName());

TEST_P(RemoteListingRecords, ListsFoldersFirstThenNamesByLowerCasedBytesWithTheirRecords) {
  using testing::PeerKind;
  const stdfs::path dir = make_fixture();
  // The blanks and the newline around the path must be gone from the path that comes back as the
  // first element of the answer.
  const json answer = call("sftp_list_remote", {{"path", "  " + on_server(dir) + "\n"}});
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(answer["ok"][0], on_server(dir));
  const json& entries = answer["ok"][1];
  // Folders come first: "y" before "Zeta", as 'y' is below 'z' once lower-cased. Then '.' sorts
  // below letters, and the space in "a b.txt" below the 'p' of "Apple". "b.txt" precedes "Banana"
  // because '.' is below 'a'. The link to a folder counts as a non-folder, so "to_dir" is last.
  std::vector<std::string> names = {"y",      "Zeta",     ".hidden", "a b.txt", "Apple",     "apricot", "b.txt",
                                    "Banana", "dangling", "file10",  "file9",   "README.md", "to_dir"};
  if (!testing::shows(GetParam(), testing::Capability::DotFiles)) std::erase(names, ".hidden");
  EXPECT_EQ(names_of(entries), names);

  // Splits the peers in two for times and mode bits; owner names differ further and have their own
  // table below.
  const bool ftp = GetParam() != PeerKind::Sshd;
  const std::string uid = std::to_string(uid_);
  const std::string gid = std::to_string(gid_);
  // The groups' names (getgrgid answers into one shared record: each is copied at once).
  auto group_name = [](gid_t id) {
    // A group without an entry gives null; its number then stands in for the name.
    const group* found = ::getgrgid(id);
    return found ? std::string(found->gr_name) : std::to_string(id);
  };
  const std::string staff = group_name(20);
  const std::string own_group = group_name(gid_);
  // Apple belongs to root and group 20; Zeta to the login user.
  struct Owners {
    std::string apple_owner, apple_group, zeta_owner, zeta_group;
  };
  // The sshd row mixes both forms: root by name, the other ids as numbers. The vsftpd rows expect
  // numbers throughout, the pyftpd row names throughout.
  const std::map<PeerKind, Owners> owners = {
      {PeerKind::Sshd, {"root", "20", uid, gid}},
      {PeerKind::VsftpdPlain, {"0", "20", uid, gid}},
      {PeerKind::VsftpdTls, {"0", "20", uid, gid}},
      {PeerKind::Pyftpd, {"root", staff, testing::SshdPeer::kUser, own_group}},
  };
  // A peer kind without a row makes `at` throw, so a new kind in all_peers() needs its owners
  // added above.
  const Owners& own = owners.at(GetParam());
  // The whole object is compared, so an extra or missing key fails too. 0100640 is the
  // regular-file type 0100000 plus the permissions 0640; over FTP the type bits are absent and the
  // time is 0.
  EXPECT_EQ(*find_entry(entries, "Apple"), json({{"name", "Apple"},
                                                 {"path", on_server(dir) + "/Apple"},
                                                 {"is_dir", false},
                                                 {"is_symlink", false},
                                                 {"symlink_target", nullptr},
                                                 {"size", 5},
                                                 {"modified", ftp ? 0 : 1700000000},
                                                 {"permissions", ftp ? 0640 : 0100640},
                                                 {"owner", own.apple_owner},
                                                 {"group", own.apple_group}}));
  const json zeta = *find_entry(entries, "Zeta");
  EXPECT_EQ(zeta["is_dir"], true);
  // 040755 is the directory type 040000 plus 0755.
  EXPECT_EQ(zeta["permissions"], ftp ? 0755 : 040755);
  EXPECT_EQ(zeta["modified"], ftp ? 0 : 1700000100);
  EXPECT_EQ(zeta["owner"], own.zeta_owner);
  EXPECT_EQ(zeta["group"], own.zeta_group);
  const json link = *find_entry(entries, "to_dir");
  // The link is described as itself and not followed, although its target is a folder.
  EXPECT_EQ(link["is_dir"], false);
  EXPECT_EQ(link["is_symlink"], true);
  EXPECT_EQ(link["symlink_target"], "Zeta");
  // The mask keeps the file type, where 0120000 means a link. The permission bits of a link are
  // left out because systems report them differently.
  EXPECT_EQ(link["permissions"].get<unsigned>() & 0170000U, ftp ? 0U : 0120000U);
  EXPECT_EQ((*find_entry(entries, "dangling"))["symlink_target"], "../nowhere");
}

TEST_P(RemoteListingTest, PreparesThePathItIsGiven) {
  const stdfs::path dir = make_fixture();
  const passwd* user = ::getpwnam(testing::SshdPeer::kUser);
  ASSERT_NE(user, nullptr);
  // The expected home has its links resolved, since the listing answers with the resolved path
  // when no path is given.
  const std::string home = on_server(stdfs::canonical(user->pw_dir));
  struct Case {
    std::string path;
    std::string listed;
    std::string apple_path;  // empty: not checked
  };
  // A trailing slash is kept in the listed path but not doubled in the entries: "dir/" gives
  // "dir/Apple". "dir/Zeta/.." is resolved to "dir", and an empty or blank path means the login
  // user's home.
  const std::vector<Case> cases = {
      {"  " + on_server(dir) + "  ", on_server(dir), on_server(dir) + "/Apple"},
      {on_server(dir) + "/", on_server(dir) + "/", on_server(dir) + "/Apple"},
      {on_server(dir) + "/Zeta/..", on_server(dir), on_server(dir) + "/Apple"},
      {"  /var/log  ", "/var/log", ""},
      {"", home, ""},
      {" \t ", home, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const json answer = call("sftp_list_remote", {{"path", c.path}});
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"][0], c.listed);
    if (!c.apple_path.empty()) {
      const json* apple = find_entry(answer["ok"][1], "Apple");
      ASSERT_NE(apple, nullptr);
      EXPECT_EQ((*apple)["path"], c.apple_path);
    }
  }
}

TEST_P(RemoteListingTest, CanonicalizesOnlyWhatNeedsTheServer) {
  const stdfs::path dir = make_fixture();
  const passwd* user = ::getpwnam(testing::SshdPeer::kUser);
  ASSERT_NE(user, nullptr);
  // The first path does not exist and still comes back unchanged, so existence is not checked.
  // Trimming leaves the trailing slash of "/srv/www/" alone. "." becomes the home folder, and
  // "/./Zeta/../y" shrinks to "/y".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/srv/no/such/www", "/srv/no/such/www"},  // absolute without "/.": not sent
      {"  /srv/www/  ", "/srv/www/"},
      {".", on_server(stdfs::canonical(user->pw_dir))},
      {on_server(dir) + "/./Zeta/../y", on_server(dir) + "/y"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call("sftp_canonicalize_remote", {{"path", path}}), ok(expected));
  }
}

TEST_P(RemoteListingTest, ListsAFolderOfManyBatchesWithEveryEntryOnceAndEveryLinkTarget) {
  const stdfs::path dir = make_dir("many");
  constexpr int kFiles = 3000;
  constexpr int kLinks = 300;
  // Each temporary stream creates an empty file and closes it at the end of the statement, so no
  // descriptors pile up.
  for (int i = 0; i < kFiles; ++i) std::ofstream(dir / ("f" + std::to_string(i)));
  for (int i = 0; i < kLinks; ++i) stdfs::create_symlink("f" + std::to_string(i), dir / ("l" + std::to_string(i)));
  const json answer = call("sftp_list_remote", {{"path", on_server(dir)}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 500);
  const json& entries = answer["ok"][1];
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kFiles + kLinks));
  std::set<std::string> names;
  for (const auto& e : entries) {
    const std::string name = e["name"];
    names.insert(name);
    // The first letter tells the kind: link "l17" must point to "f17", and a plain file must have
    // a null target.
    if (name[0] == 'l') {
      EXPECT_EQ(e["symlink_target"], "f" + name.substr(1)) << name;
    } else {
      EXPECT_EQ(e["symlink_target"], nullptr) << name;
    }
  }
  // Together with the size check this proves that nothing is lost or repeated. Were one entry
  // missing and another listed twice, the size would still be 3300 but the set would hold 3299.
  EXPECT_EQ(names.size(), entries.size());
  auto sorted = names_of(entries);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));  // all lower-case, no folders
}

TEST_P(RemoteListingTest, EmptyFolderAndFailures) {
  const stdfs::path empty = make_dir("empty");
  // An empty folder is a success with an empty array, not null and not an error.
  EXPECT_EQ(call("sftp_list_remote", {{"path", on_server(empty)}}), ok(json::array({on_server(empty), json::array()})));

  const std::string missing = at("missing");
  const json failed = call("sftp_list_remote", {{"path", missing}});
  ASSERT_TRUE(failed.contains("error")) << failed;
  // rfind with position 0 tests for a prefix. The reason after the colon is left open.
  EXPECT_EQ(failed["error"].get<std::string>().rfind("Failed to read remote directory '" + missing + "': ", 0), 0u)
      << failed;
  const stdfs::path file = make_file("plain");
  const json not_folder = call("sftp_list_remote", {{"path", on_server(file)}});
  EXPECT_EQ(not_folder["error"].get<std::string>().rfind("Failed to read remote directory '" + on_server(file) + "': ", 0),
            0u)
      << not_folder;
}

}  // namespace
}  // namespace brinvale

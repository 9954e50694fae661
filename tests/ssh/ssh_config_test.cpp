// The host list of ~/.ssh/config, read from a fixture home folder.
#include "ssh/ssh_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace brinvale::ssh::ssh_config {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
 public:
  // The old value is copied into a string before the variable changes, because the pointer from
  // getenv may not survive a setenv. A nullopt value unsets the variable, so a test can also run
  // without it.
  EnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // Puts back what the constructor found, so objects for the same variable must end in the reverse
  // order of their creation, as locals do.
  ~EnvVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly after another object had changed it.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  // Nullopt means the variable was not set before, and the destructor then unsets it instead of
  // giving it a value.
  std::optional<std::string> old_;
};

struct File {
  std::string path;  // relative to ~/.ssh
  std::string text;
};

// Each test gets a fresh object and so a home folder of its own. The .ssh folder is missing until
// the first write(), which lets a test start without one.
class SshConfigTest : public ::testing::Test {
 protected:
  // Creates the folders on the way, so "conf.d/a.conf" works at once. A second write to a path
  // replaces its text. Binary mode keeps CRLF and invalid UTF-8 bytes as given, and the temporary
  // stream closes the file before the parser can read it.
  void write(const std::filesystem::path& relative, const std::string& text) {
    const auto path = ssh_dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // The entries as JSON text, "HOME" standing for the fixture's home folder.
  std::string parse(const std::string& text) {
    // The fixed user "dflt" marks the entries to which no User line applied, whatever the
    // environment says.
    const auto entries = parse_ssh_config_internal(text, home_.path(), ssh_dir_, "dflt");
    return home_placeholder(nlohmann::ordered_json(entries).dump());
  }

  // Searches from the start after each replacement. This ends because "HOME" does not contain the
  // absolute path it replaces.
  std::string home_placeholder(std::string text) const {
    const std::string home = home_.path().string();
    for (auto at = text.find(home); at != std::string::npos; at = text.find(home)) {
      text.replace(at, home.size(), "HOME");
    }
    return text;
  }

  // Must stay the first member: the two below are initialised from its path, in order of
  // declaration. Destruction runs in reverse, so the folder outlives the environment setting that
  // names it.
  TempDir home_{"ssh-config-home"};
  ScopedEnv home_env_{"HOME", home_.path().string()};
  std::filesystem::path ssh_dir_ = home_.path() / ".ssh";
};

// The expected text of one entry. Results are compared as text, so the keys must stand in the
// order in which an entry is serialised.
std::string row(const std::string& alias, const std::string& host, int port, const std::string& user,
                const std::optional<std::string>& identity = std::nullopt) {
  nlohmann::ordered_json entry = {{"alias", alias}, {"host", host}, {"port", port}, {"username", user}};
  // The key is present even without an identity file, with null as its value.
  entry["identity_file"] = identity ? nlohmann::ordered_json(*identity) : nlohmann::ordered_json(nullptr);
  return entry.dump();
}

// Joins without spaces, as dump() does without an indent; no items give "[]".
std::string rows(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

TEST_F(SshConfigTest, ReadsTheKeywordsAConnectionNeeds) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Each setting is looked up on its own, and the first usable value from a matching block wins.
  // With Port 1111 under "Host a" and Port 2222 plus User star under "Host *", a gets 1111 from
  // the first block and star from the second. A bad value does not use up the place: 0, -1, 70000,
  // abc and 22x are passed over and 2201 is taken. Aliases that differ only in case make one
  // entry, so "Host A" and "Host a" together give A with user upper and port 99.
  const std::vector<Case> cases = {
      {"a full block",
       "Host web\n  HostName 10.0.0.5\n  User deploy\n  Port 2200\n  IdentityFile ~/.ssh/id_web\n",
       rows({row("web", "10.0.0.5", 2200, "deploy", "HOME/.ssh/id_web")})},
      {"a Host * block applies, yields no entry", "Host *\n  User admin\nHost db\n",
       rows({row("db", "db", 22, "admin")})},
      {"settings above the first Host win", "User first\nHost a\n  User second\n", rows({row("a", "a", 22, "first")})},
      {"the first applying block wins", "Host a\n  Port 1111\nHost *\n  Port 2222\n  User star\n",
       rows({row("a", "a", 1111, "star")})},
      {"the first value in a block wins", "Host a\n  HostName one\n  HostName two\n",
       rows({row("a", "one", 22, "dflt")})},
      {"several aliases in one line", "Host a b\n  User u\n", rows({row("a", "a", 22, "u"), row("b", "b", 22, "u")})},
      {"a negated pattern excludes its own block", "Host web !web\n  User nope\n  Port 2\n",
       rows({row("web", "web", 22, "dflt")})},
      {"negation in a later block", "Host a b\nHost * !a\n  User not-a\n",
       rows({row("a", "a", 22, "dflt"), row("b", "b", 22, "not-a")})},
      {"the first letter case of an alias wins", "Host A\n  User upper\nHost a\n  Port 99\n",
       rows({row("A", "A", 99, "upper")})},
      {"wildcards and negations give no alias", "Host a?c\nHost *.example\nHost !bad\n", "[]"},
      {"patterns match their aliases", "Host db.example\nHost *.example\n  User glob\n",
       rows({row("db.example", "db.example", 22, "glob")})},
      {"%h stands for the alias", "Host app\n  HostName %h.internal\nHost b\n  HostName %h-%h.%p\n",
       rows({row("app", "app.internal", 22, "dflt"), row("b", "b-b.%p", 22, "dflt")})},
      {"bad ports are passed over",
       "Host a\n  Port 0\n  Port -1\n  Port 70000\n  Port abc\n  Port 22x\n  Port 2201\nHost b\n  Port 65536\n",
       rows({row("a", "a", 2201, "dflt"), row("b", "b", 22, "dflt")})},
      {"a port with a plus sign, in quotes", "Host a\n  Port +2222\nHost b\n  Port \"65535\"\nHost c\n  Port +\n",
       rows({row("a", "a", 2222, "dflt"), row("b", "b", 65535, "dflt"), row("c", "c", 22, "dflt")})},
      {"keywords ignore case; '=' separates", "Host a\n  PORT=2222\nHost b\n  port 2223\nHost c\n  Port = 2224\n",
       rows({row("a", "a", 2222, "dflt"), row("b", "b", 2223, "dflt"), row("c", "c", 2224, "dflt")})},
      {"comments", "# Host hidden\nHost a # a comment\n  User bob # admin\nHost b\n  User bob#1\n",
       rows({row("a", "a", 22, "bob"), row("b", "b", 22, "bob#1")})},
      {"a '#' inside quotes is text", "Host a\n  User \"x # y\"\n", rows({row("a", "a", 22, "x # y")})},
      {"Match blocks apply to no alias", "Host a\nMatch host a\n  User m\n  Port 7\n",
       rows({row("a", "a", 22, "dflt")})},
      {"Host after Match applies again", "Match all\n  User m\nHost a\n  User after\n",
       rows({row("a", "a", 22, "after")})},
      {"keyword lines without a value are skipped", "User\nPort\n=Port 9\nHost\nHost a\n  User   \n",
       rows({row("a", "a", 22, "dflt")})},
      {"unknown keywords are ignored", "Host a\n  ForwardAgent yes\n  ProxyJump b\n",
       rows({row("a", "a", 22, "dflt")})},
      {"CRLF line endings and tabs", "Host a\r\n\tHostName\th\r\n\tUser\tu\r\n", rows({row("a", "h", 22, "u")})},
      {"quoted patterns and values", "Host \"my server\" other\n  IdentityFile \"~/my keys/id\"\n",
       rows({row("my server", "my server", 22, "dflt", "HOME/my keys/id"),
             row("other", "other", 22, "dflt", "HOME/my keys/id")})},
      {"a relative identity file stays relative", "Host a\n  IdentityFile keys/id\n",
       rows({row("a", "a", 22, "dflt", "keys/id")})},
      {"no Host line", "User u\nPort 2\n", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.text), c.expected);
  }
}

TEST_F(SshConfigTest, FollowsIncludeFilesInPlaceOfTheirLine) {
  struct Case {
    const char* name;
    std::vector<File> files;
    std::string text;
    std::string expected;
  };
  // An included file opens a block that matches all aliases, so its leading User line reaches m as
  // well as i. Once a file has been read, the block before the Include line does not resume: "User
  // after" reaches neither i nor z. A file skipped for bad UTF-8 leaves the block open, so there a
  // still gets "after". In the pattern case b.conf is written first but a.conf is read first, and
  // "*" does not reach into conf.d/sub.
  const std::vector<Case> cases = {
      {"included blocks stand at the Include line",
       {{"inc", "Host middle\n"}},
       "Host first\nInclude inc\nHost last\n",
       rows({row("first", "first", 22, "dflt"), row("middle", "middle", 22, "dflt"), row("last", "last", 22, "dflt")})},
      {"an included file starts with its own * block",
       {{"inc", "User from-inc\nHost i\n"}},
       "Host m\nInclude inc\n",
       rows({row("m", "m", 22, "from-inc"), row("i", "i", 22, "from-inc")})},
      {"settings after an Include line apply to no alias",
       {{"inc", "Host i\n"}},
       "Include inc\nUser after\nHost z\n",
       rows({row("i", "i", 22, "dflt"), row("z", "z", 22, "dflt")})},
      {"two levels of includes are read, the third is not",
       {{"one", "Host one\nInclude two\n"}, {"two", "Host two\nInclude three\n"}, {"three", "Host three\n"}},
       "Include one\n",
       rows({row("one", "one", 22, "dflt"), row("two", "two", 22, "dflt")})},
      {"a pattern reads the regular files in path order",
       {{"conf.d/b.conf", "Host b\n"}, {"conf.d/a.conf", "Host a\n"}, {"conf.d/sub/c.conf", "Host c\n"},
        {"conf.d/d.txt", "Host d\n"}},
       "Include conf.d/*.conf\n",
       rows({row("a", "a", 22, "dflt"), row("b", "b", 22, "dflt")})},
      {"several words, a tilde, an absolute path",
       {{"x", "Host x\n"}, {"y", "Host y\n"}},
       "Include ~/.ssh/y \"HOME_SSH/x\" missing\n",
       rows({row("y", "y", 22, "dflt"), row("x", "x", 22, "dflt")})},
      {"a missing file or folder gives nothing", {}, "Include nope nope.d/*\nHost a\n",
       rows({row("a", "a", 22, "dflt")})},
      {"an included file that is not UTF-8 is skipped",
       {{"bad", "Host bad\xff\n"}},
       "Host a\nInclude bad\n  User after\n",
       rows({row("a", "a", 22, "after")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture object, so files left by an earlier case could be included by a
    // later one. A case without files runs with no .ssh folder at all.
    std::filesystem::remove_all(ssh_dir_);
    for (const auto& f : c.files) write(f.path, f.text);
    std::string text = c.text;
    // The absolute path is known only at run time, so the case holds a mark of 8 characters that
    // is swapped for the real folder here.
    if (auto at = text.find("HOME_SSH"); at != std::string::npos) text.replace(at, 8, ssh_dir_.string());
    EXPECT_EQ(parse(text), c.expected);
  }
}

TEST_F(SshConfigTest, IncludePatternsFollowLinksAndMatchWithoutRegardToCase) {
  write("real/target.conf", "Host linked\n");
  write("conf.d/Upper.CONF", "Host upper\n");
  std::filesystem::create_symlink(ssh_dir_ / "real" / "target.conf", ssh_dir_ / "conf.d" / "link.conf");
  // This name matches the pattern too, but the link leads to a folder and is left out of the
  // result.
  std::filesystem::create_symlink(ssh_dir_ / "real", ssh_dir_ / "conf.d" / "dir.conf");
  // Creating a link does not need its target to exist; this one matches by name and is left out as
  // well.
  std::filesystem::create_symlink(ssh_dir_ / "gone", ssh_dir_ / "conf.d" / "dangling.conf");
  const auto found = resolve_include_paths("conf.d/*.conf", ssh_dir_);
  // The links are reported under their own paths, not their targets'. Case is ignored for matching
  // but not for sorting: 'U' (0x55) comes before 'l' (0x6C).
  EXPECT_EQ(found, (std::vector<std::filesystem::path>{ssh_dir_ / "conf.d" / "Upper.CONF",
                                                       ssh_dir_ / "conf.d" / "link.conf"}));
  // A path without wildcards follows the same rules: a link to a regular file counts, a folder
  // does not.
  EXPECT_EQ(resolve_include_paths("conf.d/link.conf", ssh_dir_),
            std::vector<std::filesystem::path>{ssh_dir_ / "conf.d" / "link.conf"});
  EXPECT_TRUE(resolve_include_paths("conf.d", ssh_dir_).empty());  // a folder is not a file
}

TEST_F(SshConfigTest, LoadsTheUsersConfigFileOrAnEmptyList) {
  // The loader takes no default user as an argument, so the name expected in the entry below has
  // to come from the environment.
  EnvVar user("USER", "tester");
  EXPECT_TRUE(load_user_ssh_config_hosts().empty());  // no ~/.ssh at all

  write("config", "Host web\n  IdentityFile ~/.ssh/id\n");
  const auto entries = load_user_ssh_config_hosts();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (SshConfigHostEntry{"web", "web", 22, "tester", (ssh_dir_ / "id").string()}));

  // The byte 0xff cannot occur in UTF-8. In the main file this is an error that names the path,
  // while an included file with such a byte is just skipped.
  write("config", "Host a\xff\n");
  const auto file = (ssh_dir_ / "config").string();
  try {
    load_user_ssh_config_hosts();
    ADD_FAILURE() << "read a file that is not UTF-8";
  } catch (const SshConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to read '" + file + "': stream did not contain valid UTF-8");
  }

  // The file has to go first, since a folder cannot be created under a name that a regular file
  // holds. Only a missing config gives an empty list; one that exists but cannot be read throws.
  std::filesystem::remove(ssh_dir_ / "config");
  std::filesystem::create_directories(ssh_dir_ / "config");
  try {
    load_user_ssh_config_hosts();
    ADD_FAILURE() << "read a folder";
  } catch (const SshConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to read '" + file + "': Is a directory");
  }
}

TEST(DefaultUserTest, ComesFromUserThenUsernameThenRoot) {
  struct Case {
    std::optional<std::string> user;
    std::optional<std::string> username;
    const char* expected;
  };
  // A USER of blanks still counts as set: it leads to root, not on to USERNAME, where bob was
  // waiting. A USER that is not UTF-8 is treated as unset, so there bob is used.
  const Case cases[] = {
      {"alice", "bob", "alice"},
      {std::nullopt, "bob", "bob"},
      {std::nullopt, std::nullopt, "root"},
      {"  ", "bob", "root"},
      {"", "bob", "root"},
      {std::nullopt, " \t", "root"},
      {"bad\xff", "bob", "bob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.value_or("(unset)") + " / " + c.username.value_or("(unset)"));
    // Both variables are set or unset in each round, so the values of the machine running the test
    // cannot leak in. The objects need names: a temporary would restore the variable before
    // default_user() runs.
    EnvVar user("USER", c.user);
    EnvVar username("USERNAME", c.username);
    EXPECT_EQ(default_user(), c.expected);
  }
}

}  // namespace
}  // namespace brinvale::ssh::ssh_config

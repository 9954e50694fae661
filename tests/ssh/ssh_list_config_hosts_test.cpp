// ssh_list_config_hosts as the connection manager calls it, through the real bridge
// process with HOME pointed at a fixture folder.
#include <gtest/gtest.h>

#include <fstream>

#include "support/bridge_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using nlohmann::json;
using testing::BridgeProcess;
using testing::ScopedEnv;
using testing::TempDir;

// One bridge process answers all three calls while the config goes from absent to a file to a
// directory, so an answer kept from an earlier call would fail the next check.
TEST(SshListConfigHostsTest, AnswersOneRecordPerAliasAndReadsTheFileAfreshEachCall) {
  TempDir home("ssh-list-home");
  // Set before the bridge starts, because a process receives its environment at its start.
  ScopedEnv user("USER", "fixture-user");  // the bridge inherits it
  BridgeProcess bridge(home.path());

  // No ~/.ssh/config: an empty list.
  EXPECT_EQ(bridge.call(1, "ssh_list_config_hosts"), json({{"id", 1}, {"ok", json::array()}}));

  const auto ssh = home.path() / ".ssh";
  std::filesystem::create_directories(ssh / "conf.d");
  // The unnamed stream closes at the end of the statement, so the text is written out before the
  // bridge reads it.
  std::ofstream(ssh / "config") << "Host web\n  HostName 10.0.0.5\n  User deploy\n  Port 2200\n"
                                   "  IdentityFile ~/.ssh/id_web\n"
                                   "Include conf.d/*\n";
  std::ofstream(ssh / "conf.d" / "db") << "Host db *.internal\n";
  // The db block sets nothing, so its host is the alias, its port 22 and its user USER; the
  // pattern *.internal yields no record.
  const json expected = json::array({
      {{"alias", "web"}, {"host", "10.0.0.5"}, {"port", 2200}, {"username", "deploy"},
       {"identity_file", (ssh / "id_web").string()}},
      {{"alias", "db"}, {"host", "db"}, {"port", 22}, {"username", "fixture-user"}, {"identity_file", nullptr}},
  });
  EXPECT_EQ(bridge.call(2, "ssh_list_config_hosts", {{"ignored", true}}), json({{"id", 2}, {"ok", expected}}));

  // The file must go first, as a directory cannot be created over it.
  std::filesystem::remove(ssh / "config");
  std::filesystem::create_directories(ssh / "config");
  EXPECT_EQ(bridge.call(3, "ssh_list_config_hosts"),
            json({{"id", 3}, {"error", "Failed to read '" + (ssh / "config").string() + "': Is a directory"}}));
  EXPECT_EQ(bridge.close_and_wait(), 0);
}

}  // namespace
}  // namespace brinvale

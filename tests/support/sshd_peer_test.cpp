// The suites' sshd must be the server that answers on its port: when another server took the
// port first, the start says so instead of handing out someone else's server. The lines a
// caller gives take effect: sshd keeps the first value of a keyword, so one that only
// followed the defaults would be ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/ssh_peers.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using namespace testing;

TEST(TestSshd, AStartOnAPortAnotherServerHoldsAnswersThatItIsTaken) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer other;
  TempDir dir("sshd-second");
  const std::string script = std::string(BRINVALE_SOURCE_DIR) + "/scripts/peers/sshd.sh";
  auto started = run_process({"/bin/bash", script, "start", dir.path().string(), std::to_string(other.port())});
  run_process({"/bin/bash", script, "stop", dir.path().string()});
  EXPECT_EQ(started.exit_code, 3) << started.err;
  EXPECT_NE(started.err.find("is taken"), std::string::npos) << started.err;
}

// What the server's configuration in `dir` comes to, for a connection of `who` ("" for none).
std::string effective_config(const TempDir& dir, const std::string& who) {
  std::vector<std::string> argv = {"/usr/sbin/sshd", "-T", "-f", (dir.path() / "sshd_config").string()};
  if (!who.empty()) argv.insert(argv.end(), {"-C", "user=" + who + ",host=localhost,addr=127.0.0.1"});
  return run_checked(argv).out;
}

TEST(TestSshd, TheCallersLinesReplaceTheDefaultsAndMatchBlocksStayBlocks) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  TempDir dir("sshd-lines");
  const std::string script = std::string(BRINVALE_SOURCE_DIR) + "/scripts/peers/sshd.sh";
  start_on_free_port(dir.path(), "sshd", [&](std::uint16_t port) -> std::vector<std::string> {
    return {"/bin/bash", script, "start", dir.path().string(), std::to_string(port), "LogLevel INFO",
            "Match User " + std::string(SshdPeer::kUser), "  MaxSessions 2"};
  });
  run_process({"/bin/bash", script, "stop", dir.path().string()});
  const std::string global = effective_config(dir, "");
  EXPECT_NE(global.find("\nloglevel INFO\n"), std::string::npos) << global;
  EXPECT_NE(global.find("\nmaxsessions 50\n"), std::string::npos) << global;
  const std::string user = effective_config(dir, SshdPeer::kUser);
  EXPECT_NE(user.find("\nmaxsessions 2\n"), std::string::npos) << user;
}

}  // namespace
}  // namespace brinvale

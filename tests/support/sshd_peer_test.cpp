// The suites' sshd must be the server that answers on its port: when another server took the
// port first, the start says so instead of handing out someone else's server.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace brinvale

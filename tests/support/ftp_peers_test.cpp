// The suites' vsftpd must be the server that answers on its port: when another server took the
// port first, the start says so instead of handing out someone else's server.
#include <gtest/gtest.h>

#include <string>

#include "support/ftp_peers.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using namespace testing;

TEST(TestVsftpd, AStartOnAPortAnotherServerHoldsAnswersThatItIsTaken) {
  if (const auto why = ftp_peers_unavailable(); !why.empty()) GTEST_SKIP() << why;
  VsftpdPeer other;
  TempDir dir("vsftpd-second");
  const std::string script = std::string(BRINVALE_SOURCE_DIR) + "/scripts/peers/vsftpd.sh";
  const std::string port = std::to_string(other.port());
  auto started = run_process({"/bin/bash", script, "start", dir.path().string(), port, "40100", "40120"});
  run_process({"/bin/bash", script, "stop", dir.path().string()});
  EXPECT_EQ(started.exit_code, 3) << started.err;
  EXPECT_NE(started.err.find("is taken"), std::string::npos) << started.err;
}

}  // namespace
}  // namespace brinvale

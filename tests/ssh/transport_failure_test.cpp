// A connect that fails before the key exchange answers with the library's reason and
// leaves nothing behind.
#include <gtest/gtest.h>

#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

TEST(TransportFailure, ARefusedConnectionNamesTheHostAndTheReason) {
  TempDir home("ssh-home");
  BridgeProcess bridge(home.path());
  const auto port = free_local_port();  // nothing listens there
  // The host is passed with a space on either side, while the answer and the log lines expected
  // below carry the bare address, so the connect must strip the blanks before it builds its
  // messages.
  auto record = call_collecting(bridge, 1, "ssh_connect",
                                {{"config", {{"host", " 127.0.0.1 "}, {"port", port}, {"username", "u"},
                                             {"auth", {{"type", "Agent"}}}}}});
  const std::string target = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(record.answer, json({{"id", 1}, {"error", "Failed to connect to " + target + ": Connection refused"}}));
  EXPECT_EQ(record.connect_log(), (std::vector<std::string>{"Connecting to SSH server at " + target + "...",
                                                            "Establishing TCP socket & SSH transport handshake..."}));
  // A refused connect must leave no half-made session in the list and, as no host key was ever
  // received, no trusted-host file in the fresh home.
  EXPECT_EQ(bridge.call(2, "ssh_list_sessions"), json({{"id", 2}, {"ok", json::array()}}));
  EXPECT_FALSE(std::filesystem::exists(known_hosts_file(home.path())));
}

}  // namespace
}  // namespace brinvale

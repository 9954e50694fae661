// A server whose key differs from the trusted one: the prompt names both fingerprints, and
// a refusal ends the connect without a login attempt and without touching the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/files.h"
#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

TEST(ChangedHostKey, RefusalEndsTheConnectAndKeepsTheStoredKey) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  TempDir home("ssh-home");
  const std::string old_fingerprint = "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  trust_in_store(home.path(), peer, old_fingerprint);
  const std::string file_before = file_contents(known_hosts_file(home.path()));
  BridgeProcess bridge(home.path());

  std::string log_at_prompt;
  json respond_answer;
  auto record = call_collecting(bridge, 1, "ssh_connect", connect_args(peer, password_auth()), [&](const json& e) {
    if (e["event"] != "ssh:host_key_prompt") return;
    log_at_prompt = peer.log();
    bridge.send({{"id", 2}, {"cmd", "ssh_host_key_respond"},
                 {"args", {{"requestId", e["payload"]["request_id"]}, {"accept", false}}}});
  });

  const std::string refusal = "Host key verification failed: the server's key has changed and was not accepted.";
  EXPECT_EQ(record.answer, json({{"id", 1}, {"error", refusal}}));
  auto prompts = record.prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0]["status"], "changed");
  EXPECT_EQ(prompts[0]["fingerprint"], peer.host_key_fingerprint());
  EXPECT_EQ(prompts[0]["old_fingerprint"], old_fingerprint);
  EXPECT_EQ(record.connect_log().back(), refusal);

  EXPECT_EQ(file_contents(known_hosts_file(home.path())), file_before);
  EXPECT_EQ(log_at_prompt.find("userauth"), std::string::npos) << log_at_prompt;
  // The refused connect never logged in, and nothing was registered.
  EXPECT_EQ(peer.log().find("userauth"), std::string::npos);
  EXPECT_EQ(bridge.call(3, "ssh_list_sessions"), json({{"id", 3}, {"ok", json::array()}}));
}

}  // namespace
}  // namespace brinvale

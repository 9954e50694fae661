// A server whose key is not in the trusted-host file: the user is asked before anything of
// the login reaches the server, an accepted key is stored, and the next connect asks no more.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/files.h"
#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

TEST(UnknownHostKey, IsPromptedBeforeLoginAndRememberedOnceAccepted) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  TempDir home("ssh-home");
  BridgeProcess bridge(home.path());

  std::string log_at_prompt;
  int next_id = 100;
  auto first = call_collecting(bridge, 1, "ssh_connect", connect_args(peer, password_auth()), [&](const json& e) {
    if (e["event"] != "ssh:host_key_prompt") return;
    log_at_prompt = peer.log();
    bridge.send({{"id", next_id++}, {"cmd", "ssh_host_key_respond"},
                 {"args", {{"requestId", e["payload"]["request_id"]}, {"accept", true}}}});
  });
  ASSERT_TRUE(first.answer.contains("ok")) << first.answer;

  auto prompts = first.prompts();
  ASSERT_EQ(prompts.size(), 1u);
  const json& prompt = prompts[0];
  EXPECT_EQ(prompt["status"], "unknown");
  EXPECT_EQ(prompt["algorithm"], "ssh-ed25519");
  EXPECT_EQ(prompt["fingerprint"], peer.host_key_fingerprint());
  EXPECT_EQ(prompt["host"], "127.0.0.1");
  EXPECT_EQ(prompt["port"], peer.port());
  EXPECT_TRUE(prompt["old_fingerprint"].is_null());
  EXPECT_EQ(prompt["request_id"].get<std::string>().size(), 36u);

  // Nothing of the login had reached the server when the prompt went out.
  EXPECT_EQ(log_at_prompt.find("userauth"), std::string::npos) << log_at_prompt;
  EXPECT_NE(peer.log().find("userauth-request for user brinvale-test"), std::string::npos);

  auto stored = ssh::KnownHosts::load_from(known_hosts_file(home.path()));
  EXPECT_EQ(stored.evaluate(ssh::host_id("127.0.0.1", peer.port()), "ssh-ed25519", peer.host_key_fingerprint()),
            ssh::HostKeyStatus::trusted());

  const std::string file_before = file_contents(known_hosts_file(home.path()));
  auto second = call_collecting(bridge, 2, "ssh_connect", connect_args(peer, password_auth()));
  ASSERT_TRUE(second.answer.contains("ok")) << second.answer;
  EXPECT_TRUE(second.prompts().empty());
  EXPECT_NE(second.answer["ok"], first.answer["ok"]);
  EXPECT_EQ(file_contents(known_hosts_file(home.path())), file_before);
}

// Whatever stands beside the trusted-host file at a temporary name (a link left there, by
// another user of a shared folder say) is never written through.
TEST(UnknownHostKey, AnAcceptedKeyIsNeverWrittenThroughWhatStandsAtTheTemporaryName) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    TempDir home("ssh-home");
    const auto file = known_hosts_file(home.path());
    std::filesystem::create_directories(file.parent_path());
    const auto victim = home.path() / "victim";
    std::ofstream(victim) << "precious";
    const auto temporary = file.parent_path() / "known_hosts.json.tmp";
    if (symbolic) {
      std::filesystem::create_symlink(victim, temporary);
    } else {
      std::filesystem::create_hard_link(victim, temporary);
    }
    BridgeProcess bridge(home.path());
    auto connected = call_collecting(bridge, 1, "ssh_connect", connect_args(peer, password_auth()), [&](const json& e) {
      if (e["event"] != "ssh:host_key_prompt") return;
      bridge.send({{"id", 2}, {"cmd", "ssh_host_key_respond"},
                   {"args", {{"requestId", e["payload"]["request_id"]}, {"accept", true}}}});
    });
    ASSERT_TRUE(connected.answer.contains("ok")) << connected.answer;
    EXPECT_EQ(file_contents(victim), "precious");
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::regular);
    // The file is written through a new name of its own: what stands at the name earlier
    // versions used is neither written through nor taken for one of ours.
    EXPECT_EQ(std::filesystem::symlink_status(temporary).type(),
              symbolic ? std::filesystem::file_type::symlink : std::filesystem::file_type::regular);
    EXPECT_EQ(ssh::KnownHosts::load_from(file).evaluate(ssh::host_id("127.0.0.1", peer.port()), "ssh-ed25519",
                                                         peer.host_key_fingerprint()),
              ssh::HostKeyStatus::trusted());
  }
}

}  // namespace
}  // namespace brinvale

// ssh_host_key_respond reaches only a prompt that still waits: unknown ids and second
// answers are told so, and the first answer decides.
#include <gtest/gtest.h>

#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

TEST(HostKeyRespond, OnlyTheFirstAnswerToAWaitingPromptCounts) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  TempDir home("ssh-home");
  BridgeProcess bridge(home.path());

  EXPECT_EQ(bridge.call(1, "ssh_host_key_respond", {{"requestId", "never-issued"}, {"accept", true}}),
            json({{"id", 1}, {"ok", false}}));

  json request_id;
  auto record = call_collecting(bridge, 2, "ssh_connect", connect_args(peer, password_auth()), [&](const json& e) {
    if (e["event"] != "ssh:host_key_prompt") return;
    request_id = e["payload"]["request_id"];
    bridge.send({{"id", 10}, {"cmd", "ssh_host_key_respond"}, {"args", {{"requestId", request_id}, {"accept", false}}}});
  });
  EXPECT_EQ(record.answer["error"], "Host key verification failed: the server's key was not accepted.");
  auto late = call_collecting(bridge, 11, "ssh_host_key_respond", {{"requestId", request_id}, {"accept", true}});
  EXPECT_EQ(late.answer, json({{"id", 11}, {"ok", false}}));
  // The refusal itself reached the waiting connect. Task answers come in any order, so the
  // answer to it may arrive before, between or after the other two.
  std::vector<json> answers;
  for (const auto* r : {&record, &late}) {
    for (const auto& e : r->events) {
      if (e["event"] == "answer") answers.push_back(e["payload"]);
    }
  }
  while (answers.empty()) {
    auto message = bridge.read_message(std::chrono::seconds(30));
    if (message.contains("id")) answers.push_back(message);
  }
  EXPECT_EQ(answers, std::vector<json>{json({{"id", 10}, {"ok", true}})});
  EXPECT_FALSE(std::filesystem::exists(known_hosts_file(home.path())));
}

}  // namespace
}  // namespace brinvale

// ssh_list_sessions and ssh_disconnect: a connected session is listed until it is
// disconnected or its shell ends; disconnecting any id answers null.
#include <gtest/gtest.h>

#include <thread>

#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

// The server has logged the end of `count` connections, each with the client's disconnect
// message (a socket closed without it counts as an end too, so a missing message fails at once).
void expect_disconnects(const SshdPeer& peer, std::size_t count) {
  const auto ends = peer.wait_for_connection_ends(count);
  EXPECT_EQ(ends.total(), count) << peer.log();
  EXPECT_EQ(ends.disconnected, count) << peer.log();
}

json connect_ok(BridgeProcess& bridge, int id, const SshdPeer& peer, const std::string& username) {
  auto args = connect_args(peer, password_auth());
  args["config"]["username"] = username;
  auto record = call_collecting(bridge, id, "ssh_connect", args);
  EXPECT_TRUE(record.answer.contains("ok")) << record.answer;
  return record.answer["ok"];
}

TEST(SessionList, ListsConnectedSessionsUntilTheyAreDisconnected) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  TempDir home("ssh-home");
  trust_in_store(home.path(), peer, peer.host_key_fingerprint());
  BridgeProcess bridge(home.path());

  EXPECT_EQ(bridge.call(1, "ssh_list_sessions"), json({{"id", 1}, {"ok", json::array()}}));
  const json first = connect_ok(bridge, 2, peer, SshdPeer::kUser);
  // A host typed with a scheme, a user part and a slash; the port comes from the text.
  auto args = connect_args(peer, password_auth());
  args["config"]["host"] = "ssh://admin@127.0.0.1:" + std::to_string(peer.port()) + "/";
  args["config"]["port"] = 1;
  auto second_record = call_collecting(bridge, 3, "ssh_connect", args);
  ASSERT_TRUE(second_record.answer.contains("ok")) << second_record.answer;
  const json second = second_record.answer["ok"];

  auto row = [&](const json& id) {
    return json({{"session_id", id}, {"host", "127.0.0.1"}, {"port", peer.port()}, {"username", SshdPeer::kUser},
                 {"protocol", "sftp"}});
  };
  auto listed = bridge.call(4, "ssh_list_sessions")["ok"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE((listed == json::array({row(first), row(second)})) || (listed == json::array({row(second), row(first)})))
      << listed;

  EXPECT_EQ(peer.connection_ends().total(), 0u);
  EXPECT_EQ(bridge.call(5, "ssh_disconnect", {{"sessionId", first}}), json({{"id", 5}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.call(6, "ssh_list_sessions"), json({{"id", 6}, {"ok", json::array({row(second)})}}));
  expect_disconnects(peer, 1);
  for (const json& id : {first, json("never-issued")}) {
    EXPECT_EQ(bridge.call(7, "ssh_disconnect", {{"sessionId", id}}), json({{"id", 7}, {"ok", nullptr}}));
  }
  EXPECT_EQ(bridge.call(8, "ssh_disconnect", {{"sessionId", second}}), json({{"id", 8}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.call(9, "ssh_list_sessions"), json({{"id", 9}, {"ok", json::array()}}));
  expect_disconnects(peer, 2);
  EXPECT_EQ(bridge.close_and_wait(), 0);
}

TEST(SessionList, ASessionWhoseShellEndedIsLeftOutButStillDisconnects) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer({"ForceCommand /bin/true"});
  TempDir home("ssh-home");
  trust_in_store(home.path(), peer, peer.host_key_fingerprint());
  BridgeProcess bridge(home.path());

  const json id = connect_ok(bridge, 1, peer, SshdPeer::kUser);
  // The shell ends at once; the session leaves the list when the I/O thread has seen it.
  json listed;
  for (int attempt = 0; attempt < 500; ++attempt) {
    listed = bridge.call(100 + attempt, "ssh_list_sessions")["ok"];
    if (listed.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(listed, json::array());
  EXPECT_EQ(bridge.call(2, "ssh_disconnect", {{"sessionId", id}}), json({{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.close_and_wait(), 0);
}

}  // namespace
}  // namespace brinvale

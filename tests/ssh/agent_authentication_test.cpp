// Logging in with the keys of a running ssh-agent, one identity at a time, and the texts
// for an agent that cannot help.
#include <gtest/gtest.h>

#include <optional>

#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

// One state of the agent and what the connect must answer and log for it. An agent without keys
// (an empty vector) and no agent at all (nullopt) are different cases with different texts.
struct Case {
  const char* name;
  std::optional<std::vector<std::string>> agent_keys;  // none: SSH_AUTH_SOCK unset
  std::string error;                                   // empty: the connect succeeds
  std::vector<std::string> lines;                      // the connect log after "Authenticating as"
};

// Connects to a real sshd once for each agent state and compares the answer and the log word for
// word. The server and the home folder are shared by all cases, while the agent and the bridge
// process are new each time, so keys from one case cannot reach the next.
TEST(AgentAuthentication, TriesTheAgentsIdentitiesInTurn) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  TempDir home("ssh-home");
  // Stores the server's fingerprint as trusted beforehand, so that the cases are about the agent
  // and not about an unknown host key.
  trust_in_store(home.path(), peer, peer.host_key_fingerprint());

  const std::string connecting = "Connecting to SSH agent via SSH_AUTH_SOCK...";
  const std::string opening = "Authentication verified. Opening channel & requesting PTY shell...";
  const std::string ready = "PTY Shell ready. Connection established.";
  const std::string none_accepted = "Authentication failed: none of the SSH agent keys were accepted by server.";
  // Keys are expected in the order they were added, and each attempt has its own line, so the
  // second case shows that a refused key does not end the login. The RSA key is logged by its
  // signature algorithm, rsa-sha2-512. When every key is refused, the answer and the last log line
  // use different wording.
  const std::vector<Case> cases = {
      {"an ed25519 key",
       std::vector<std::string>{"id_ed25519"},
       "",
       {connecting, "Found 1 identity in SSH agent. Negotiating authentication...",
        "Trying SSH agent key ssh-ed25519 (plain-ed25519)...",
        "Authentication verified via SSH agent (ssh-ed25519 (plain-ed25519)).", opening, ready}},
      {"an unknown key, then an RSA key",
       std::vector<std::string>{"id_ed25519_other", "id_rsa"},
       "",
       {connecting, "Found 2 identities in SSH agent. Negotiating authentication...",
        "Trying SSH agent key ssh-ed25519 (other-ed25519)...", "Trying SSH agent key rsa-sha2-512 (rsa-3072)...",
        "Authentication verified via SSH agent (rsa-sha2-512 (rsa-3072)).", opening, ready}},
      {"only an unknown key",
       std::vector<std::string>{"id_ed25519_other"},
       "Authentication failed: none of the keys in your SSH agent were accepted by the server",
       {connecting, "Found 1 identity in SSH agent. Negotiating authentication...",
        "Trying SSH agent key ssh-ed25519 (other-ed25519)...", none_accepted}},
      {"an empty agent",
       std::vector<std::string>{},
       "SSH agent is running but holds no keys. Add a key with 'ssh-add' or unlock your SSH agent.",
       {connecting, "SSH agent is running, but no identities are loaded."}},
      {"no agent",
       std::nullopt,
       "Could not connect to SSH agent (environment variable SSH_AUTH_SOCK not found). Ensure ssh-agent (or "
       "1Password/Bitwarden SSH agent) is running and SSH_AUTH_SOCK is set.",
       {connecting}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Just one of the two is filled in each round. Both are declared before the bridge and so
    // outlive it, which keeps the environment in place until the bridge has ended.
    std::optional<AgentPeer> agent;
    std::optional<ScopedEnv> no_agent;
    if (c.agent_keys) {
      agent.emplace();
      for (const auto& key : *c.agent_keys) agent->add(peer.key(key));
    } else {
      // Overrides a value inherited from whoever runs the tests, so that their own agent is not
      // used by mistake.
      no_agent.emplace("SSH_AUTH_SOCK", "");
    }
    BridgeProcess bridge(home.path());  // started with this agent in its environment
    auto record = call_collecting(bridge, 1, "ssh_connect", connect_args(peer, {{"type", "Agent"}}));
    if (c.error.empty()) {
      EXPECT_TRUE(record.answer.contains("ok")) << record.answer;
    } else {
      // Compares the whole answer, so an additional field would fail as well as a changed text.
      EXPECT_EQ(record.answer, json({{"id", 1}, {"error", c.error}}));
    }
    auto lines = record.connect_log();
    // Needed before lines[2] and begin() + 3 are used, as a connect that stopped early could have
    // logged less.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Authenticating as 'brinvale-test' (SSH agent)...");
    // The first two lines are left unchecked. From the fourth on the list must match completely,
    // so a missing, additional or reordered line fails.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.lines);
  }
}

}  // namespace
}  // namespace brinvale

// Password and key-file logins against a real server, with the connect-log lines and the
// error texts the user sees for each outcome.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

// Runs a table of ssh_connect requests one after another through a single bridge process, against
// one server whose host key is stored as trusted beforehand. Each row holds the auth value to
// send, the expected error and the log lines of that outcome, and the loop compares both the
// answer and the complete connect log with it. The rows are built only after the peer exists,
// because their paths and texts contain its key locations. Once the loop is done the bridge is
// closed and its log file searched for the passwords and passphrases that the rows sent.
struct Case {
  const char* name;
  json auth;
  std::string error;               // empty: the connect succeeds
  std::vector<std::string> lines;  // the connect log after the two opening lines
};

// A null passphrase leaves the member out of the request, while "" is sent as an empty string. The
// table needs both forms, since it expects them to end in the same load error.
json key_file(const std::filesystem::path& path, const json& passphrase = nullptr) {
  json value = {{"path", path.string()}};
  if (!passphrase.is_null()) value["passphrase"] = passphrase;
  return {{"type", "KeyFile"}, {"value", value}};
}

TEST(AuthenticationMethods, EachMethodLogsInOrFailsWithItsOwnText) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  TempDir home("ssh-home");
  // Must come before the connects: with the host key already trusted no prompt is raised, which
  // the loop checks, and it passes no callback that could answer one.
  trust_in_store(home.path(), peer, peer.host_key_fingerprint());
  BridgeProcess bridge(home.path());

  const std::string as_password = "Authenticating as 'brinvale-test' (password)...";
  const std::string as_key = "Authenticating as 'brinvale-test' (private key)...";
  const std::string opening = "Authentication verified. Opening channel & requesting PTY shell...";
  const std::string ready = "PTY Shell ready. Connection established.";
  const auto pp = peer.key("id_ed25519_pp").string();
  // Ends in a space on purpose: the loop takes a trailing space to mean that only the start of the
  // error is fixed and that some reason must follow it.
  const std::string pp_load_error = "Failed to load private key '" + pp + "': ";

  // The last row asks for "id_rsapub", which ends in "pub" but has no dot, so it expects an error.
  // The real ".pub" row expects the matching private key to be used instead.
  const std::vector<Case> cases = {
      {"password", password_auth(), "", {as_password, opening, ready}},
      {"wrong password",
       password_auth("not-the-password"),
       "Authentication failed: invalid password",
       {as_password, "Authentication failed: invalid password"}},
      {"RSA 3072 key file",
       key_file(peer.key("id_rsa")),
       "",
       {as_key, "Attempting public key authentication (rsa-sha2-512)...", "Authentication verified (rsa-sha2-512).",
        opening, ready}},
      {"ed25519 key with its passphrase",
       key_file(peer.key("id_ed25519_pp"), SshdPeer::kKeyPassphrase),
       "",
       {as_key, "Attempting public key authentication (ssh-ed25519)...", "Authentication verified (ssh-ed25519).",
        opening, ready}},
      {"ed25519 key with a wrong passphrase", key_file(peer.key("id_ed25519_pp"), "wrong"), pp_load_error, {as_key}},
      {"ed25519 key without its passphrase", key_file(peer.key("id_ed25519_pp")), pp_load_error, {as_key}},
      {"an empty passphrase is none", key_file(peer.key("id_ed25519_pp"), ""), pp_load_error, {as_key}},
      {"the .pub file of a key",
       key_file(peer.key("id_ed25519").string() + ".pub"),
       "",
       {as_key, "Selected key had .pub extension; using matching private key '" + peer.key("id_ed25519").string() + "'",
        "Attempting public key authentication (ssh-ed25519)...", "Authentication verified (ssh-ed25519).", opening,
        ready}},
      {"a key the server does not know",
       key_file(peer.key("id_ed25519_other")),
       "Authentication failed: private key rejected",
       {as_key, "Attempting public key authentication (ssh-ed25519)...",
        "Authentication failed: private key rejected by server"}},
      {"a missing key file",
       key_file(peer.key("absent")),
       "Failed to load private key '" + peer.key("absent").string() + "': No such file or directory",
       {as_key}},
      {"an unloadable file whose name ends in pub",
       key_file(peer.key("id_rsa").string() + "pub"),
       "Failed to load private key: '" + peer.key("id_rsa").string() +
           "pub' is a public key (.pub). Please select the matching private key file (without the .pub extension).",
       {as_key}},
  };

  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = call_collecting(bridge, ++id, "ssh_connect", connect_args(peer, c.auth));
    if (c.error.empty()) {
      // Stops the test here, because reading a missing "ok" as a string would throw. The later
      // rows and the log check are then skipped too.
      ASSERT_TRUE(record.answer.contains("ok")) << record.answer;
      EXPECT_EQ(record.answer["ok"].get<std::string>().size(), 36u);
    } else {
      ASSERT_TRUE(record.answer.contains("error")) << record.answer;
      const auto error = record.answer["error"].get<std::string>();
      // back() needs a non-empty string, which this branch guarantees.
      if (c.error.back() == ' ') {
        EXPECT_TRUE(error.starts_with(c.error) && error.size() > c.error.size()) << error;
      } else {
        EXPECT_EQ(error, c.error);
      }
    }
    const std::vector<std::string> opening_lines = {
        "Connecting to SSH server at 127.0.0.1:" + std::to_string(peer.port()) + "...",
        "Establishing TCP socket & SSH transport handshake..."};
    auto expected = opening_lines;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    // Compares whole lists, so an extra, missing or reordered line fails. For the missing key file
    // that means exactly three lines: the two opening ones and the private key line.
    EXPECT_EQ(record.connect_log(), expected);
    EXPECT_TRUE(record.prompts().empty());
  }
  // No secret reaches the log.
  EXPECT_EQ(bridge.close_and_wait(), 0);
  std::ifstream file(home.path() / "data" / "com.brinvale.desktop" / "logs" / "brinvale.log");
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Keeps the search below from passing on nothing: an unopened file reads as an empty string,
  // which contains no secret either.
  EXPECT_NE(log.find("Connecting to SSH server at 127.0.0.1"), std::string::npos);
  // The search is for plain substrings, so a log message that merely used the word "wrong" would
  // fail the test as well.
  for (const char* secret : {SshdPeer::kPassword, "not-the-password", SshdPeer::kKeyPassphrase, "wrong"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace brinvale

// Reading the connection request of ssh_connect: defaults, the three authentication
// methods, and the texts of refused values.
#include <gtest/gtest.h>

#include "ssh/connect_config.h"
#include "support/bridge_process.h"
#include "support/temp_dir.h"

namespace brinvale::ssh {
namespace {

using nlohmann::json;

// Checks the reading of a connect request at two levels: directly on JSON values through the
// decoder, and through a bridge process whose answers put the command and argument in front of the
// decoder's text. The direct tests go through decode(), and refusal() turns its exception into a
// string so that a table can compare texts. The bridge tests need no SSH server, since the
// requests they send are expected to be refused while still being read. Those with repeated keys
// are written as raw text, because a JSON value cannot hold the same key twice.
SshConnectConfig decode(const json& v) { return app::ArgDecoder<SshConnectConfig>::decode(v); }

// A value that decodes yields "accepted", which matches none of the expected texts, so a wrongly
// accepted row fails with a readable difference. Only DecodeError is caught; another exception
// type would fail the test by itself.
std::string refusal(const json& v) {
  try {
    decode(v);
  } catch (const app::DecodeError& e) {
    return e.what();
  }
  return "accepted";
}

const json kPassword = {{"type", "Password"}, {"value", "pw"}};

TEST(ConnectConfigDecoding, FillsDefaultsAndReadsEachMethod) {
  // Only the three members without a default are given. The unknown "foo" must be ignored, not
  // refused.
  auto config = decode({{"host", "h"}, {"username", "u"}, {"auth", kPassword}, {"foo", 1}});
  EXPECT_EQ(config.port, 22);
  EXPECT_EQ(config.cols, 80u);
  EXPECT_EQ(config.rows, 24u);
  EXPECT_EQ(config.term, "xterm-256color");
  EXPECT_EQ(std::get<PasswordAuth>(config.auth).password, "pw");

  // The array form is read by position: host, port, username, auth, cols, rows, term.
  auto full = decode(json::array({"h", 2222, "u", kPassword, 100, 40, "vt100"}));
  EXPECT_EQ(full.port, 2222);
  EXPECT_EQ(full.cols, 100u);
  EXPECT_EQ(full.rows, 40u);
  EXPECT_EQ(full.term, "vt100");

  auto auth = [](const json& a) { return decode({{"host", "h"}, {"username", "u"}, {"auth", a}}).auth; };
  // Agent carries no data, so its value may be absent or null in the object form. The array form
  // still needs both elements; the next test refuses a lone "Agent", and also an empty string as
  // the value.
  EXPECT_TRUE(std::holds_alternative<AgentAuth>(auth({{"type", "Agent"}})));
  EXPECT_TRUE(std::holds_alternative<AgentAuth>(auth({{"value", nullptr}, {"type", "Agent"}})));
  EXPECT_TRUE(std::holds_alternative<AgentAuth>(auth(json::array({"Agent", nullptr}))));
  auto key = std::get<KeyFileAuth>(auth({{"type", "KeyFile"}, {"value", {{"path", "/k"}, {"x", 1}}}}));
  EXPECT_EQ(key.path, "/k");
  EXPECT_FALSE(key.passphrase);
  // An explicit null counts as no passphrase, just like the absent member above.
  EXPECT_FALSE(std::get<KeyFileAuth>(auth({{"type", "KeyFile"}, {"value", {{"path", "/k"}, {"passphrase", nullptr}}}}))
                   .passphrase);
  EXPECT_EQ(std::get<KeyFileAuth>(auth({{"type", "KeyFile"}, {"value", {{"path", "/k"}, {"passphrase", "p"}}}}))
                .passphrase,
            "p");
}

TEST(ConnectConfigDecoding, RefusesWhatTheRequestCannotHold) {
  struct Case {
    json value;
    const char* text;
  };
  const json base = {{"host", "h"}, {"username", "u"}, {"auth", kPassword}};
  // Changes a copy, so rows stay independent. It replaces a member that base has, such as "host",
  // and adds one it lacks, such as "port".
  auto with = [&](const char* key, const json& v) {
    json out = base;
    out[key] = v;
    return out;
  };
  auto without = [&](const char* key) {
    json out = base;
    out.erase(key);
    return out;
  };
  // Each text names one problem even if there are more: the empty object lacks host, username and
  // auth, but host is reported. Port 70000 is refused because a u16 ends at 65535. The
  // three-element array is refused for its length, so defaults do not fill in a short array.
  const Case cases[] = {
      {json::object(), "missing field `host`"},
      {without("username"), "missing field `username`"},
      {without("auth"), "missing field `auth`"},
      {with("port", 70000), "invalid value: integer `70000`, expected u16"},
      {with("port", -1), "invalid value: integer `-1`, expected u16"},
      {with("cols", 2.5), "invalid type: floating point `2.5`, expected u32"},
      {with("host", 5), "invalid type: integer `5`, expected a string"},
      {with("auth", {{"type", "File"}, {"value", "x"}}),
       "unknown variant `File`, expected one of `Password`, `KeyFile`, `Agent`"},
      {with("auth", {{"type", "Password"}}), "missing field `value`"},
      {with("auth", {{"value", "pw"}}), "missing field `type`"},
      {with("auth", {{"type", "Agent"}, {"value", ""}}),
       "invalid type: string \"\", expected unit variant SshAuthMethod::Agent"},
      {with("auth", {{"type", "KeyFile"}, {"value", {{"passphrase", "p"}}}}), "missing field `path`"},
      {with("auth", json::array({"Agent"})), "invalid length 1, expected tuple struct SshAuthMethod with 2 elements"},
      {json::array({"h", 22, "u"}), "invalid length 3, expected struct SshConnectConfig with 7 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(refusal(c.value), c.text);
  }
}

TEST(ConnectConfigDecoding, TheBridgeAnswersARefusedRequestWithTheArgumentText) {
  testing::TempDir home("bridge-home");
  testing::BridgeProcess bridge(home.path());
  EXPECT_EQ(bridge.call(1, "ssh_connect", {{"config", {{"username", "u"}, {"auth", kPassword}}}}),
            json({{"id", 1}, {"error", "invalid args `config` for command `ssh_connect`: missing field `host`"}}));
  // An argument missing from the command itself has a longer text than a field missing inside
  // config: it names the command and the key a second time.
  EXPECT_EQ(bridge.call(2, "ssh_host_key_respond", {{"requestId", "r"}}),
            json({{"id", 2},
                  {"error",
                   "invalid args `accept` for command `ssh_host_key_respond`: command ssh_host_key_respond missing "
                   "required key accept"}}));
}

// The request's text, not its parsed value (which keeps the last of a repeated key), decides:
// a key given twice is refused before anything connects. The port is a closed one, so
// that a request that got through would fail fast with another text.
TEST(ConnectConfigDecoding, TheBridgeRefusesAFieldGivenTwice) {
  testing::TempDir home("bridge-home");
  testing::BridgeProcess bridge(home.path());
  const std::string password = R"({"type":"Password","value":"pw"})";
  // The members are spliced in after a trailing comma, so they must not be empty, and the result
  // is JSON text, not a parsed value.
  auto config = [](const std::string& members) {
    return R"({"host":"127.0.0.1","port":1,"username":"u",)" + members + "}";
  };
  struct Case {
    const char* field;
    std::string config;
  };
  // The repeats sit at different depths: in the config, in auth, and in the key-file value in both
  // its object and array forms. In the first path row another member stands between the two, so a
  // check of neighbouring keys would not be enough.
  const Case cases[] = {
      {"port", R"({"host":"127.0.0.1","port":2,"port":1,"username":"u","auth":)" + password + "}"},
      {"host", R"({"host":"localhost","host":"127.0.0.1","port":1,"username":"u","auth":)" + password + "}"},
      {"type", config(R"("auth":{"type":"Agent","type":"Password","value":"pw"})")},
      {"value", config(R"("auth":{"value":"a","type":"Password","value":"pw"})")},
      {"path", config(R"("auth":{"type":"KeyFile","value":{"path":"/a","passphrase":null,"path":"/b"}})")},
      {"path", config(R"("auth":["KeyFile",{"path":"/a","path":"/b"}])")},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // The id is raised in this statement and only read in the next, so the expected answer carries
    // the number just sent.
    bridge.send_line(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"ssh_connect","args":{"config":)" + c.config + "}}");
    EXPECT_EQ(bridge.read_message(),
              json({{"id", id},
                    {"error", std::string("invalid args `config` for command `ssh_connect`: duplicate field `") +
                                  c.field + "`"}}));
  }
  // So are a key the record does not read and the arguments given twice, the first of them
  // holding a repeat.
  const std::string clean = config(R"("auth":)" + password);
  // The second row closes the first args object and opens another, giving
  // "args":{...},"args":{...}. The first one repeats port, yet the error must name args, and
  // without the "invalid args" prefix.
  const struct {
    std::string args;
    std::string error;
  } others[] = {
      {R"({"config":)" + config(R"("x":1,"x":2,"auth":)" + password) + "}",
       "invalid args `config` for command `ssh_connect`: duplicate field `x`"},
      {R"({"config":)" + cases[0].config + R"(},"args":{"config":)" + clean + "}", "invalid request: duplicate field `args`"},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.args);
    // Ids carry on from the six cases above, so these requests are 7 and 8. The final brace closes
    // the request, not the arguments.
    bridge.send_line(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"ssh_connect","args":)" + c.args + "}");
    EXPECT_EQ(bridge.read_message(), json({{"id", id}, {"error", c.error}}));
  }
}

}  // namespace
}  // namespace brinvale::ssh

// Output bytes that are not UTF-8 reach an attached channel unchanged; the output event and
// the history text carry U+FFFD in their place.
#include <gtest/gtest.h>

#include "ssh/terminal_bridge.h"

namespace brinvale {
namespace {

using namespace testing;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(TerminalRawBytes, InvalidUtf8IsKeptOnTheChannelAndReplacedInText) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  ConnectedTerminal terminal;
  ASSERT_FALSE(terminal.id.empty());
  TerminalBridge& bridge = *terminal.bridge;
  const std::string& id = terminal.id;

  // No channel yet: the output goes out as text events.
  bridge.write(id, "printf 'ev<\\377>\\n'\n");
  std::string events;
  ASSERT_TRUE(bridge.read_until([&] {
    events.clear();
    for (const auto& e : bridge.events()) {
      if (e["event"] == "ssh:stdout:" + id) events += e["payload"].get<std::string>();
    }
    return events.find("ev<" + kReplacement + ">") != std::string::npos;
  })) << events;

  bridge.attach(id, "term");
  bridge.write(id, "printf 'ch<\\377\\303>\\n'\n");
  EXPECT_TRUE(bridge.read_until([&] { return bridge.data("term").find("ch<\xFF\xC3>") != std::string::npos; }));

  const std::string history = bridge.call("ssh_get_history", {{"sessionId", id}})["ok"].get<std::string>();
  EXPECT_NE(history.find("ev<" + kReplacement + ">"), std::string::npos);
  EXPECT_NE(history.find("ch<" + kReplacement + kReplacement + ">"), std::string::npos);
}

}  // namespace
}  // namespace brinvale

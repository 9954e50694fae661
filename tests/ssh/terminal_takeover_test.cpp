// A second ssh_attach_stdout takes the output over: its history answer and the messages
// that follow on its channel fit together without gap or overlap, and the first channel
// receives nothing of the later output.
#include <gtest/gtest.h>

#include "ssh/terminal_bridge.h"

namespace brinvale {
namespace {

using namespace testing;

TEST(TerminalTakeover, TheSecondChannelContinuesExactlyWhereItsHistoryEnds) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  ConnectedTerminal terminal;
  ASSERT_FALSE(terminal.id.empty());
  TerminalBridge& bridge = *terminal.bridge;
  const std::string& id = terminal.id;
  bridge.attach(id, "first");

  // Two bursts (about 230 KB together, under the history cap), the second one released by
  // a typed line; the second channel is attached while the first burst is streaming.
  bridge.write(id, "printf 'BEGIN\\n'; seq 1 20000; read go; seq 20001 40000; printf 'DONE\\n'\n");
  ASSERT_TRUE(bridge.read_until([&] { return bridge.data("first").find("\r\n2000\r\n") != std::string::npos; }));
  const std::string history = bridge.attach(id, "second");
  ASSERT_TRUE(bridge.read_until([&] { return (history + bridge.data("second")).find("\r\n20000\r\n") != std::string::npos; }));
  bridge.write(id, "\n");
  ASSERT_TRUE(bridge.read_until([&] { return bridge.data("second").find("DONE\r\n") != std::string::npos; }));

  // The typed line break echoes between the bursts.
  const std::string expected = "BEGIN\r\n" + seq_lines(1, 20000) + "\r\n" + seq_lines(20001, 40000) + "DONE\r\n";
  const std::string seen = history + bridge.data("second");
  const auto begin = seen.find("BEGIN\r\n");
  ASSERT_NE(begin, std::string::npos);
  // (The shell's prompt follows.)
  EXPECT_EQ(seen.compare(begin, expected.size(), expected), 0) << "gap or overlap at the takeover";
  EXPECT_EQ(bridge.data("first").find("\r\n20001\r\n"), std::string::npos);
}

}  // namespace
}  // namespace brinvale

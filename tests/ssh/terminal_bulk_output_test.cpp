// Bulk shell output reaches the attached channel whole and in order, gathered into far
// fewer messages than it has lines.
#include <gtest/gtest.h>

#include "ssh/terminal_bridge.h"

namespace brinvale {
namespace {

using namespace testing;

TEST(TerminalBulkOutput, ArrivesWholeInOrderAndInFewMessages) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  ConnectedTerminal terminal;
  ASSERT_FALSE(terminal.id.empty());
  TerminalBridge& bridge = *terminal.bridge;
  const std::string& id = terminal.id;
  bridge.attach(id, "term");

  constexpr int kLines = 200000;
  // The typed line shows "\n" as two characters; only the output has "BEGIN" before a line break.
  bridge.write(id, "printf 'BEGIN\\n'; seq 1 " + std::to_string(kLines) + "; printf 'DONE\\n'\n");
  const std::string expected = "BEGIN\r\n" + seq_lines(1, kLines) + "DONE\r\n";
  ASSERT_TRUE(bridge.read_until([&] { return bridge.data("term").find("DONE\r\n") != std::string::npos; }));
  const int messages_before = bridge.messages("term");

  const std::string& data = bridge.data("term");
  const auto begin = data.find("BEGIN\r\n");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_EQ(data.compare(begin, expected.size(), expected), 0) << "output differs from the expected lines";
  // Each message carries many lines: one per line would be 200,000 messages.
  EXPECT_LT(messages_before, kLines / 100);
  // Nothing of it also went out as an event (only the login banner may have, before the attach).
  for (const auto& e : bridge.events()) {
    const std::string text = e["payload"].is_string() ? e["payload"].get<std::string>() : std::string();
    EXPECT_EQ(text.find("\r\n5\r\n"), std::string::npos);
    EXPECT_EQ(text.find("BEGIN"), std::string::npos);
  }
}

}  // namespace
}  // namespace brinvale

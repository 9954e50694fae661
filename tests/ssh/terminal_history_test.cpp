// The terminal history keeps the last output up to its cap and always starts on the first
// byte of a character.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "ssh/terminal_bridge.h"
#include "ssh/terminal_output.h"

namespace brinvale {
namespace {

using namespace testing;

std::deque<std::uint8_t> history_of(std::size_t size, char fill) { return std::deque<std::uint8_t>(size, static_cast<std::uint8_t>(fill)); }

TEST(TerminalHistory, TrimsByAtLeastOneStepAndPastContinuationBytes) {
  struct Case {
    std::size_t before;
    std::size_t flushed;
    std::size_t continuation_at_cut;  // continuation bytes placed where the cut falls
    std::size_t kept;
  };
  const Case cases[] = {
      {327000, 10000, 0, 271464},            // the trim step is more than the excess
      {300000, 150000, 0, 327680},           // the excess is more than the trim step
      {327000, 10000, 3, 271461},            // the cut moves past continuation bytes
      {200000, 127680, 0, 327680},           // exactly at the cap: nothing dropped
      {0, 400000, 0, 327680},                // one block over the cap
  };
  for (const auto& c : cases) {
    auto history = history_of(c.before, 'a');
    std::string block(c.flushed, 'b');
    const std::size_t total = c.before + c.flushed;
    const std::size_t cut = total > ssh::kHistoryCap ? std::max(ssh::kHistoryTrimStep, total - ssh::kHistoryCap) : 0;
    for (std::size_t i = 0; i < c.continuation_at_cut; ++i) {
      const std::size_t at = cut + i;
      if (at < history.size()) history[at] = 0x80; else block[at - history.size()] = '\x80';
    }
    ssh::append_to_history(history, block);
    EXPECT_EQ(history.size(), c.kept) << c.before << " + " << c.flushed;
    EXPECT_EQ(history.back(), 'b');
    EXPECT_FALSE(history.front() >= 0x80 && history.front() <= 0xBF);
  }
  // Nothing but continuation bytes left after the cut: the history becomes empty.
  std::deque<std::uint8_t> history;
  ssh::append_to_history(history, std::string(400000, '\x80'));
  EXPECT_TRUE(history.empty());
}

TEST(TerminalHistory, MultiByteOutputIsCappedAndStartsOnAWholeCharacter) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  ConnectedTerminal terminal;
  ASSERT_FALSE(terminal.id.empty());
  TerminalBridge& bridge = *terminal.bridge;
  const std::string& id = terminal.id;
  bridge.attach(id, "term");

  // 12 bytes a line (2-, 3- and 4-byte characters), about 600 KB: the history is cut at
  // places that fall inside characters. The shell then waits in `read`, so no prompt follows
  // END and the history stays as it was when the second channel attached.
  const std::string line = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x\r\n";
  bridge.write(id, "for i in $(seq 1 50000); do printf '\\303\\251\\342\\202\\254\\360\\237\\230\\200x\\n'; done; "
                   "printf 'END\\n'; read -r _\n");
  ASSERT_TRUE(bridge.read_until([&] { return bridge.data("term").find("\r\nEND\r\n") != std::string::npos; }));

  const std::string history = bridge.attach(id, "again");
  ASSERT_LE(history.size(), ssh::kHistoryCap);
  ASSERT_GE(history.size(), ssh::kHistoryCap - ssh::kHistoryTrimStep - 4);
  // The history is the end of everything the first channel received (a flush that was on
  // its way when the second attached may still follow).
  EXPECT_TRUE(bridge.read_until([&] { return bridge.data("term").find(history) != std::string::npos; }));
  const auto first = static_cast<unsigned char>(history.front());
  EXPECT_FALSE(first >= 0x80 && first <= 0xBF) << "history starts inside a character";

  const std::string text = bridge.call("ssh_get_history", {{"sessionId", id}})["ok"].get<std::string>();
  EXPECT_EQ(text, history) << "valid UTF-8 comes back unchanged";
  EXPECT_NE(text.find(line + line), std::string::npos);
}

}  // namespace
}  // namespace brinvale

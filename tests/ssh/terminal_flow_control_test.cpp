// A page that acknowledges the output it has written is never sent much more than it has
// acknowledged: the shell channel is left unread meanwhile, and reading resumes, without a
// byte lost or moved, once the page catches up or another channel is attached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "ssh/terminal_bridge.h"
#include "ssh/terminal_output.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

// libssh 0.10 opens a channel's receive window to this much at a read that finds it under
// half full; one read of the shell takes all that the library holds, which is at most that.
constexpr std::size_t kLibraryWindow = 1280000;
// What the page holds beyond its allowance: one read of the shell and one flush more.
constexpr std::size_t kBeyondAllowance = kLibraryWindow + ssh::OutputCoalescer::kFlushAbove + 0x10000;
// A page that acknowledged nothing yet has the least allowance; one that keeps up, at most the most.
constexpr std::size_t kHeldBackAtFirst = ssh::kMinAllowance + kBeyondAllowance;
constexpr std::size_t kHeldBackAtMost = ssh::kMaxAllowance + kBeyondAllowance;

class TerminalFlowControl : public TerminalSessionTest {
 protected:
  void SetUp() override {
    TerminalSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    bridge_->attach(id_, "term");
    ASSERT_EQ(ack("term", 0)["ok"], json());  // the page says it acknowledges
  }

  json ack(const std::string& channel, std::size_t bytes) {
    return bridge_->call("ssh_ack_stdout", {{"sessionId", id_}, {"onData", "__CHANNEL__:" + channel}, {"bytes", bytes}});
  }

  // Reads until the bridge has been quiet for a second (well within the stall limit).
  void read_until_quiet() {
    bridge_->read_until([] { return false; }, std::chrono::seconds(1));
  }
};

// The shell writes about 2.7 MB and exits: what the page has not acknowledged stays within
// its allowance and one read of the shell, the rest (less than a channel window beyond it,
// so the end of the channel arrives meanwhile) waits, and every byte comes in order once the page acknowledges,
// before the exit event.
TEST_F(TerminalFlowControl, OutputWaitsForTheAcknowledgementsAndNoByteIsLost) {
  constexpr int kLines = 350000;
  bridge_->write(id_, "printf 'BEGIN\\n'; seq 1 " + std::to_string(kLines) + "; printf 'DONE\\n'; exit\n");
  read_until_quiet();
  const std::string exit_event = "ssh:exit:" + id_;
  const std::size_t held = bridge_->data("term").size();
  EXPECT_GE(held, ssh::kMinAllowance);
  EXPECT_LE(held, kHeldBackAtFirst);
  EXPECT_EQ(bridge_->data("term").find("DONE\r\n"), std::string::npos);
  EXPECT_EQ(bridge_->event_count(exit_event), 0);

  // The page catches up bit by bit, as its writes complete.
  std::size_t acknowledged = 0;
  ASSERT_TRUE(bridge_->read_until([&] {
    const std::size_t received = bridge_->data("term").size();
    if (received > acknowledged) {
      EXPECT_LE(received - acknowledged, kHeldBackAtMost);
      ack("term", received - acknowledged);
      acknowledged = received;
    }
    return bridge_->event_count(exit_event) > 0;
  }));
  const std::string expected = "BEGIN\r\n" + seq_lines(1, kLines) + "DONE\r\n";
  const std::string& data = bridge_->data("term");
  const auto begin = data.find("BEGIN\r\n");
  ASSERT_NE(begin, std::string::npos);
  EXPECT_EQ(data.compare(begin, expected.size(), expected), 0) << "output differs from the expected lines";
  EXPECT_EQ(bridge_->event_count(exit_event), 1);
}

// A channel attached while the shell waits for the old page owes nothing: the output flows
// on to it at once, the history answered and the later messages fitting together.
TEST_F(TerminalFlowControl, AChannelAttachedMeanwhileGetsTheRestAtOnce) {
  constexpr int kLines = 1000000;
  TempDir scratch("flow");
  ::chmod(scratch.path().c_str(), 0777);
  const auto finished = scratch.path() / "finished";
  bridge_->write(id_, "seq 1 " + std::to_string(kLines) + "; touch " + finished.string() + "; printf 'DONE\\n'\n");
  read_until_quiet();
  ASSERT_LE(bridge_->data("term").size(), kHeldBackAtFirst);
  // The server waits too: its output is not gathered on our side meanwhile.
  EXPECT_FALSE(std::filesystem::exists(finished));
  // An acknowledgement of a channel that is not attached changes nothing.
  EXPECT_EQ(ack("other", 1 << 30)["ok"], json());
  read_until_quiet();
  ASSERT_LE(bridge_->data("term").size(), kHeldBackAtFirst);

  const std::string history = bridge_->attach(id_, "second");
  ASSERT_TRUE(bridge_->read_until([&] { return bridge_->data("second").find("DONE\r\n") != std::string::npos; }));
  const std::string joined = history + bridge_->data("second");
  EXPECT_NE(joined.find(seq_lines(kLines - 10000, kLines) + "DONE\r\n"), std::string::npos);
  EXPECT_LE(bridge_->data("term").size(), kHeldBackAtFirst);
  EXPECT_TRUE(std::filesystem::exists(finished));
}

// A page that writes steadily, slower than the server sends: a key typed well into the
// flood is echoed behind at most the page's allowance, one read of the shell and the window
// the library holds, not behind everything the server was let send meanwhile.
TEST_F(TerminalFlowControl, AKeyTypedDuringAFloodWaitsBehindAtMostTheLibrarysWindow) {
  constexpr double kPageBytesPerSecond = 4 << 20;
  constexpr std::size_t kFloodBeforeTheKey = 8u << 20;  // the key comes well into the flood
  bridge_->write(id_, "seq 1 3000000; printf 'DONE\\n'\n");
  const auto start = std::chrono::steady_clock::now();
  const std::string& data = bridge_->data("term");
  std::size_t acknowledged = 0;
  std::optional<std::size_t> typed_at;
  std::optional<std::size_t> echoed_at;
  auto page = [&] {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto written = std::min(data.size(), static_cast<std::size_t>(kPageBytesPerSecond * seconds));
    if (written >= acknowledged + 0x10000 || (written == data.size() && written > acknowledged)) {
      bridge_->send("ssh_ack_stdout", {{"sessionId", id_}, {"onData", "__CHANNEL__:term"}, {"bytes", written - acknowledged}});
      acknowledged = written;
    }
    if (!typed_at && data.size() >= kFloodBeforeTheKey) {
      bridge_->send("ssh_write_stdin", {{"sessionId", id_}, {"data", "x"}});
      typed_at = data.size();
    }
    if (typed_at && !echoed_at) {
      if (const auto at = data.find('x', *typed_at); at != std::string::npos) echoed_at = at;
    }
    return echoed_at.has_value() || seconds > 60;
  };
  while (!page()) bridge_->read_until(page, std::chrono::milliseconds(10));
  ASSERT_TRUE(typed_at.has_value()) << "the flood never reached the key";
  ASSERT_TRUE(echoed_at.has_value()) << "the echo never came";
  EXPECT_LE(*echoed_at - *typed_at, kHeldBackAtMost + kLibraryWindow);
}

}  // namespace
}  // namespace brinvale

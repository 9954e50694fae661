// The terminal commands against a live shell: typed input reaches the shell and its output
// the attached channel, window changes reach the PTY, and the shell's exit ends the session.
#include <gtest/gtest.h>

#include "ssh/terminal_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

// The text without carriage returns and bash's bracketed-paste switches, which it prints
// around each command.
std::string plain(std::string text) {
  for (const std::string marker : {"\x1b[?2004h", "\x1b[?2004l", "\r"}) {
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
  }
  return text;
}

bool contains(const std::string& text, const std::string& part) { return plain(text).find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
  const std::string p = plain(text);
  std::size_t count = 0;
  for (auto at = p.find(part); at != std::string::npos; at = p.find(part, at + 1)) ++count;
  return count;
}

class TerminalIo : public TerminalSessionTest {
 protected:
  // Waits until the channel's data holds `part`.
  bool arrives(const std::string& channel, const std::string& part) {
    return bridge_->read_until([&] { return contains(bridge_->data(channel), part); });
  }
};

TEST_F(TerminalIo, TypedLinesRunInTheShellAndWindowChangesReachThePty) {
  bridge_->attach(id_, "term");
  EXPECT_EQ(bridge_->write(id_, "echo hi\n")["ok"], json());
  // The echo of the typed line is followed by the command's own output line.
  EXPECT_TRUE(arrives("term", "echo hi\nhi\n")) << json(plain(bridge_->data("term"))).dump();

  EXPECT_EQ(bridge_->call("ssh_resize_pty", {{"sessionId", id_}, {"cols", 100}, {"rows", 30}})["ok"], json());
  bridge_->write(id_, "stty size\n");
  EXPECT_TRUE(arrives("term", "\n30 100\n")) << bridge_->data("term");

  // Raw bytes go unchanged: ESC [ A is the cursor-up key, which brings back "stty size".
  bridge_->write(id_, "echo mark-$((2*3))");
  EXPECT_TRUE(arrives("term", "mark-$((2*3))"));
  bridge_->write(id_, "\x15");  // erase the line
  EXPECT_EQ(bridge_->call("ssh_write_stdin_bytes", {{"sessionId", id_}, {"data", {27, 91, 65}}})["ok"], json());
  bridge_->write(id_, "\n");
  EXPECT_TRUE(bridge_->read_until([&] { return occurrences(bridge_->data("term"), "\n30 100\n") == 2; }))
      << bridge_->data("term");

  // While a channel is attached no output goes out as an event (only the login banner may
  // have, before the attach).
  for (const auto& e : bridge_->events()) {
    if (e["event"] == "ssh:stdout:" + id_) {
      EXPECT_FALSE(contains(e["payload"].get<std::string>(), "echo")) << e;
    }
  }
}

TEST_F(TerminalIo, WithoutAChannelOutputArrivesAsEventsOfTheSession) {
  EXPECT_EQ(bridge_->write(id_, "echo ev-$((40+2))\n")["ok"], json());
  std::string text;
  ASSERT_TRUE(bridge_->read_until([&] {
    text.clear();
    for (const auto& e : bridge_->events()) {
      if (e["event"] == "ssh:stdout:" + id_) text += e["payload"].get<std::string>();
    }
    return contains(text, "\nev-42\n");
  })) << text;
  EXPECT_TRUE(contains(bridge_->call("ssh_get_history", {{"sessionId", id_}})["ok"].get<std::string>(), "\nev-42\n"));
}

TEST_F(TerminalIo, TheShellsExitEndsTheSessionOnce) {
  bridge_->attach(id_, "term");
  bridge_->write(id_, "echo bye-$((1+1)); exit\n");
  const std::string exit_event = "ssh:exit:" + id_;
  ASSERT_TRUE(bridge_->read_until([&] { return bridge_->event_count(exit_event) > 0; }));
  EXPECT_TRUE(contains(bridge_->data("term"), "\nbye-2\n"));

  EXPECT_EQ(bridge_->call("ssh_list_sessions", json::object())["ok"], json::array());
  EXPECT_EQ(bridge_->write(id_, "echo late\n")["error"], "Failed to send STDIN: channel closed");
  EXPECT_EQ(bridge_->call("ssh_resize_pty", {{"sessionId", id_}, {"cols", 90}, {"rows", 20}})["error"],
            "Failed to resize PTY: channel closed");
  EXPECT_TRUE(contains(bridge_->call("ssh_get_history", {{"sessionId", id_}})["ok"].get<std::string>(), "\nbye-2\n"));
  // A channel attached now gets the history and nothing more.
  EXPECT_TRUE(contains(bridge_->attach(id_, "late"), "\nbye-2\n"));
  EXPECT_EQ(bridge_->call("ssh_disconnect", {{"sessionId", id_}})["ok"], json());
  EXPECT_EQ(bridge_->event_count(exit_event), 1);
  EXPECT_EQ(bridge_->messages("late"), 0);
}

TEST_F(TerminalIo, ADisconnectEndsTheSessionWithoutAnExitEvent) {
  bridge_->attach(id_, "term");
  bridge_->write(id_, "echo up-$((3+4))\n");
  ASSERT_TRUE(arrives("term", "\nup-7\n"));
  // The disconnect answers after the I/O thread has ended: an exit event would be out by then.
  EXPECT_EQ(bridge_->call("ssh_disconnect", {{"sessionId", id_}})["ok"], json());
  EXPECT_EQ(bridge_->event_count("ssh:exit:" + id_), 0);
  EXPECT_EQ(bridge_->write(id_, "echo late\n")["error"], "Session '" + id_ + "' not found");
}

TEST_F(TerminalIo, IdsOfNoSshSessionAreNotFound) {
  const std::vector<std::pair<std::string, json>> calls = {
      {"ssh_write_stdin", {{"data", "ls\n"}}},
      {"ssh_write_stdin_bytes", {{"data", {108, 115}}}},
      {"ssh_resize_pty", {{"cols", 80}, {"rows", 24}}},
      {"ssh_get_history", json::object()},
      {"ssh_attach_stdout", {{"onData", "__CHANNEL__:x"}}},
      {"ssh_ack_stdout", {{"onData", "__CHANNEL__:x"}, {"bytes", 0}}},
  };
  for (auto [cmd, args] : calls) {
    args["sessionId"] = "no-such-session";
    EXPECT_EQ(bridge_->call(cmd, args)["error"], "Session 'no-such-session' not found") << cmd;
  }
  auto refused = bridge_->call("ssh_write_stdin_bytes", {{"sessionId", id_}, {"data", {256}}});
  EXPECT_TRUE(refused.contains("error") && !contains(refused["error"].get<std::string>(), "Session")) << refused;
}

}  // namespace
}  // namespace brinvale

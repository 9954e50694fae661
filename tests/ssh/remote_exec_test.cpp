// run_command: one command line on a fresh exec channel beside the terminal, with its exit
// status (or none), its merged output, the caller's time limit, its standard input and the
// longest line it sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <vector>

#include <fmt/format.h>

#include "ssh/connection.h"
#include "ssh/exec.h"
#include "support/files.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using ssh::ExecOutcome;
using testing::SshdPeer;

std::unique_ptr<ssh::SshConnection> connected_shell(const SshdPeer& peer) {
  auto connection = std::make_unique<ssh::SshConnection>("127.0.0.1", peer.port(), SshdPeer::kUser);
  while (!connection->connect_step(100ms)) {
  }
  EXPECT_EQ(connection->auth_password(SshdPeer::kUser, SshdPeer::kPassword).outcome, ssh::AuthOutcome::Accepted);
  connection->open_shell("xterm-256color", 80, 24);
  connection->start_io({});
  return connection;
}

const ExecOutcome kExitedZero{ExecOutcome::Exited{0}};

TEST(RemoteExec, ReportsHowTheCommandEndedAndWhatItPrinted) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto connection = connected_shell(peer);
  struct Case {
    std::string command;
    ExecOutcome outcome;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"true", kExitedZero, ""},
      {"exit 3", {ExecOutcome::Exited{3}}, ""},
      // The server reads the two streams from separate pipes: the pauses let it send each
      // line before the next is written.
      {"echo out1; sleep 0.3; echo err1 >&2; sleep 0.3; echo out2", kExitedZero, "out1\nerr1\nout2\n"},
      {"echo gone >&2; exit 255", {ExecOutcome::Exited{255}}, "gone\n"},
      // Killed by a signal: the server sends an exit signal and no status.
      {"echo before; kill -KILL $$", {ExecOutcome::NoStatus{}}, "before\n"},
      {"printf 'a\\377b'", kExitedZero, "a\xEF\xBF\xBD" "b"},
      {"printf '%s' 'it'\\''s'", kExitedZero, "it's"},
  };
  for (const auto& c : cases) {
    const auto result = ssh::run_command(*connection, c.command, 30s);
    EXPECT_EQ(result.outcome, c.outcome) << c.command << ": " << result;
    EXPECT_EQ(result.output, c.output) << c.command;
  }
  connection->close();
}

TEST(RemoteExec, StandardOutputAloneWhenAsked) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto connection = connected_shell(peer);
  const auto result =
      ssh::run_command(*connection, "echo out1; echo err1 >&2; echo out2; exit 4", 30s, ssh::ExecStreams::StdoutOnly);
  EXPECT_EQ(result.outcome, ExecOutcome{ExecOutcome::Exited{4}}) << result;
  EXPECT_EQ(result.output, "out1\nout2\n");
  connection->close();
}

TEST(RemoteExec, ALimitThatPassesClosesTheChannelAndKeepsTheOutputSoFar) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto connection = connected_shell(peer);
  auto silent = ssh::run_command(*connection, "sleep 100", 1s);
  EXPECT_EQ(silent.outcome, ExecOutcome{ExecOutcome::TimedOut{}}) << silent;
  EXPECT_EQ(silent.output, "");
  auto talking = ssh::run_command(*connection, "echo started; sleep 100", 1s);
  EXPECT_EQ(talking.outcome, ExecOutcome{ExecOutcome::TimedOut{}}) << talking;
  EXPECT_EQ(talking.output, "started\n");
  // The connection goes on serving commands.
  EXPECT_EQ(ssh::run_command(*connection, "echo still", 30s).output, "still\n");
  connection->close();
}

TEST(RemoteExec, CommandsRunSideBySideOnOneConnection) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto connection = connected_shell(peer);
  // Each waits for the next one's file, so they all finish only when they ran together.
  constexpr int kCount = 6;
  const std::string dir = "/tmp/brinvale-exec-" + std::to_string(peer.port());
  ASSERT_TRUE(ssh::run_command(*connection, "rm -rf " + dir + " && mkdir " + dir, 30s).outcome.succeeded());
  std::vector<std::future<ssh::ExecResult>> runs;
  for (int i = 0; i < kCount; ++i) {
    const std::string next = dir + "/" + std::to_string((i + 1) % kCount);
    const std::string command = "touch " + dir + "/" + std::to_string(i) + "; while [ ! -e " + next +
                                " ]; do sleep 0.05; done; echo run-" + std::to_string(i) + "; exit " + std::to_string(i);
    runs.push_back(std::async(std::launch::async, [&, command] { return ssh::run_command(*connection, command, 60s); }));
  }
  for (int i = 0; i < kCount; ++i) {
    const auto result = runs[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(result.outcome, ExecOutcome{ExecOutcome::Exited{static_cast<std::uint32_t>(i)}}) << result;
    EXPECT_EQ(result.output, "run-" + std::to_string(i) + "\n");
  }
  ssh::run_command(*connection, "rm -rf " + dir, 30s);
  connection->close();
}

TEST(RemoteExec, ChannelsTheServerRefusesAndClosedConnectionsAreErrors) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer({"Match User " + std::string(SshdPeer::kUser), "MaxSessions 1"});  // the shell holds the one session
  auto connection = connected_shell(peer);
  try {
    ADD_FAILURE() << "a refused channel ran a command: " << ssh::run_command(*connection, "true", 10s);
  } catch (const ssh::ExecError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to open exec channel: ", 0), 0u) << e.what();
  }
  connection->close();
  EXPECT_THROW(ssh::run_command(*connection, "true", 10s), ssh::ExecError);
}

TEST(RemoteExec, ALineLongerThanTheServerTakesIsRefusedAndTheConnectionGoesOn) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto connection = connected_shell(peer);
  const auto padded = [](std::size_t size) {
    std::string line = "echo fits #";
    line.resize(size, 'x');
    return line;
  };
  const auto longest = ssh::run_command(*connection, padded(ssh::kMaxCommandLine), 30s);
  EXPECT_EQ(longest.outcome, kExitedZero) << longest;
  EXPECT_EQ(longest.output, "fits\n");
  // One byte more the server's shell cannot take; ten megabytes would make the server drop
  // the connection with every channel on it.
  for (const std::size_t size : {ssh::kMaxCommandLine + 1, std::size_t{10} << 20}) {
    try {
      ADD_FAILURE() << "a line of " << size << " bytes ran: " << ssh::run_command(*connection, padded(size), 30s);
    } catch (const ssh::ExecError& e) {
      EXPECT_EQ(std::string(e.what()),
                fmt::format("Command line too long for the server ({} bytes; at most 131071)", size));
    }
  }
  EXPECT_EQ(ssh::run_command(*connection, "echo still", 30s).output, "still\n");
  connection->close();
}

TEST(RemoteExec, StandardInputReachesTheCommandInFullAndEnds) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  auto connection = connected_shell(peer);
  // Far more than the line may hold and than one channel window takes; every byte value.
  std::string input;
  for (std::size_t i = 0; i < (3u << 20); ++i) input += static_cast<char>(i * 7 % 251);
  input += "tail";
  // Both end only at the end of their input.
  const auto counted = ssh::run_command(*connection, "wc -c", 60s, ssh::ExecStreams::Merged, input);
  EXPECT_EQ(counted.outcome, kExitedZero) << counted;
  EXPECT_EQ(counted.output, std::to_string(input.size()) + "\n");
  // The server is this machine: what the command wrote is here to compare.
  const std::string copy = "/tmp/brinvale-exec-input-" + std::to_string(peer.port());
  const auto stored = ssh::run_command(*connection, "cat > " + copy, 60s, ssh::ExecStreams::Merged, input);
  EXPECT_EQ(stored.outcome, kExitedZero) << stored;
  EXPECT_TRUE(testing::file_contents(copy) == input);
  std::filesystem::remove(copy);
  // A command that reads none of it ends as usual.
  const auto ignoring = ssh::run_command(*connection, "echo done", 60s, ssh::ExecStreams::Merged, input);
  EXPECT_EQ(ignoring.outcome, kExitedZero) << ignoring;
  EXPECT_EQ(ignoring.output, "done\n");
  connection->close();
}

TEST(RemoteExec, OutcomesHaveDebuggingTexts) {
  EXPECT_EQ(ssh::debug_text(ExecOutcome{ExecOutcome::Exited{3}}), "Exited(3)");
  EXPECT_EQ(ssh::debug_text(ExecOutcome{ExecOutcome::NoStatus{}}), "NoStatus");
  EXPECT_EQ(ssh::debug_text(ExecOutcome{ExecOutcome::TimedOut{}}), "TimedOut");
  EXPECT_EQ(ssh::debug_text(ssh::ExecResult{kExitedZero, "a\"b\n"}),
            "ExecResult { outcome: Exited(0), output: \"a\\\"b\\n\" }");
  EXPECT_FALSE(ExecOutcome{ExecOutcome::NoStatus{}}.succeeded());
  EXPECT_FALSE(ExecOutcome{ExecOutcome::Exited{1}}.succeeded());
  EXPECT_TRUE(kExitedZero.succeeded());
}

}  // namespace
}  // namespace brinvale

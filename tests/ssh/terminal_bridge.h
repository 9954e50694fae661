#pragma once

// A terminal session driven through brinvale-bridge: every line the bridge prints is kept
// (answers by id, events, channel data by channel id) so that nothing is lost while a test
// waits for one thing.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/base64.h"
#include "support/ssh_bridge.h"
#include "support/temp_dir.h"

namespace brinvale::testing {

class TerminalBridge {
 public:
  explicit TerminalBridge(BridgeProcess& bridge) : bridge_(bridge) {}

  // Reads the bridge's output until `done` holds; false when the bridge went quiet first.
  bool read_until(const std::function<bool()>& done, std::chrono::milliseconds quiet = std::chrono::seconds(30)) {
    while (!done()) {
      nlohmann::json message;
      try {
        message = bridge_.read_message(quiet);
      } catch (const std::exception&) {
        return false;
      }
      keep(message);
    }
    return true;
  }

  nlohmann::json call(const std::string& cmd, const nlohmann::json& args) { return answer(send(cmd, args)); }

  // Sends a request without waiting; answers its id.
  int send(const std::string& cmd, const nlohmann::json& args) {
    const int id = next_id_++;
    bridge_.send({{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
  }
  // Waits for the answer of a request sent earlier.
  nlohmann::json answer(int id, std::chrono::seconds quiet = std::chrono::seconds(60)) {
    read_until([&] { return answers_.count(id) > 0; }, quiet);
    return answers_.count(id) > 0 ? answers_[id] : nlohmann::json{{"error", "no answer"}};
  }
  bool answered(int id) const { return answers_.count(id) > 0; }

  // Connects with the test user's password (the peer's key must be trusted in the home).
  std::string connect(const SshdPeer& peer) {
    auto answer = call("ssh_connect", connect_args(peer, password_auth()));
    return answer.contains("ok") ? answer["ok"].get<std::string>() : std::string();
  }

  // Attaches the channel named `channel` and answers the history it received (raw bytes).
  std::string attach(const std::string& session_id, const std::string& channel) {
    auto answer = call("ssh_attach_stdout", {{"sessionId", session_id}, {"onData", "__CHANNEL__:" + channel}});
    return decoded(answer.value("bytes", std::string()));
  }

  nlohmann::json write(const std::string& session_id, const std::string& text) {
    return call("ssh_write_stdin", {{"sessionId", session_id}, {"data", text}});
  }

  // The bytes received on a channel so far, and in how many messages.
  const std::string& data(const std::string& channel) { return data_[channel]; }
  int messages(const std::string& channel) { return messages_[channel]; }
  const std::vector<nlohmann::json>& events() const { return events_; }
  int event_count(const std::string& name) const {
    int count = 0;
    for (const auto& e : events_) count += e["event"] == name ? 1 : 0;
    return count;
  }

 private:
  static std::string decoded(const std::string& base64) {
    auto bytes = app::base64_decode(base64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }

  void keep(const nlohmann::json& message) {
    if (message.contains("channel")) {
      const auto channel = message["channel"].get<std::string>();
      data_[channel] += decoded(message["data"].get<std::string>());
      ++messages_[channel];
    } else if (message.contains("event")) {
      events_.push_back(message);
    } else if (message.contains("id") && message["id"].is_number_integer()) {
      answers_[message["id"].get<int>()] = message;
    }
  }

  BridgeProcess& bridge_;
  int next_id_ = 1;
  std::map<int, nlohmann::json> answers_;
  std::map<std::string, std::string> data_;
  std::map<std::string, int> messages_;
  std::vector<nlohmann::json> events_;
};

// A fresh sshd (with `sshd_config` lines added), a bridge whose home trusts its host key, and
// a terminal session on it logged in with the test user's password. `id` is empty when the
// connect failed. Needs root and OpenSSH (see ssh_peers_available).
struct ConnectedTerminal {
  explicit ConnectedTerminal(const std::string& home_prefix = "ssh-home",
                             const std::vector<std::string>& sshd_config = {})
      : peer(sshd_config), home(home_prefix) {
    trust_in_store(home.path(), peer, peer.host_key_fingerprint());
    process = std::make_unique<BridgeProcess>(home.path());
    bridge = std::make_unique<TerminalBridge>(*process);
    id = bridge->connect(peer);
  }

  SshdPeer peer;
  TempDir home;
  std::unique_ptr<BridgeProcess> process;
  std::unique_ptr<TerminalBridge> bridge;
  std::string id;
};

// A test on a connected terminal session (skipped without root and OpenSSH).
class TerminalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
    terminal_ = std::make_unique<ConnectedTerminal>();
    bridge_ = terminal_->bridge.get();
    id_ = terminal_->id;
    ASSERT_FALSE(id_.empty());
  }

  std::unique_ptr<ConnectedTerminal> terminal_;
  TerminalBridge* bridge_ = nullptr;
  std::string id_;
};

// The lines of `seq first last` as a terminal shows them.
inline std::string seq_lines(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += std::to_string(i) + "\r\n";
  return out;
}

}  // namespace brinvale::testing

#pragma once

// Driving SSH connects through brinvale-bridge: requests for the test server, the events a
// call produced, and the trusted-host file of the bridge's home.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ssh/known_hosts.h"
#include "support/bridge_process.h"
#include "support/ssh_peers.h"

namespace brinvale::testing {

// The answer of one call and the events that arrived before it.
struct CallRecord {
  nlohmann::json answer;
  std::vector<nlohmann::json> events;  // {"event":..., "payload":...}

  std::vector<std::string> connect_log() const {
    std::vector<std::string> lines;
    for (const auto& e : events) {
      if (e["event"] == "ssh:connect_log") lines.push_back(e["payload"].get<std::string>());
    }
    return lines;
  }
  std::vector<nlohmann::json> prompts() const {
    std::vector<nlohmann::json> found;
    for (const auto& e : events) {
      if (e["event"] == "ssh:host_key_prompt") found.push_back(e["payload"]);
    }
    return found;
  }
};

// Sends a request and reads until its answer, calling `on_event` for every event (it may
// send further requests; their answers are collected as events too, under "answer").
inline CallRecord call_collecting(BridgeProcess& bridge, int id, const std::string& cmd, const nlohmann::json& args,
                                  const std::function<void(const nlohmann::json&)>& on_event = {}) {
  bridge.send({{"id", id}, {"cmd", cmd}, {"args", args}});
  CallRecord record;
  for (;;) {
    auto message = bridge.read_message(std::chrono::seconds(60));
    if (message.contains("id") && message["id"] == id) {
      record.answer = message;
      return record;
    }
    if (message.contains("event")) {
      record.events.push_back(message);
      if (on_event) on_event(message);
    } else {
      record.events.push_back({{"event", "answer"}, {"payload", message}});
    }
  }
}

inline nlohmann::json connect_args(const SshdPeer& peer, const nlohmann::json& auth) {
  return {{"config", {{"host", "127.0.0.1"}, {"port", peer.port()}, {"username", SshdPeer::kUser}, {"auth", auth}}}};
}

inline nlohmann::json password_auth(const std::string& password = SshdPeer::kPassword) {
  return {{"type", "Password"}, {"value", password}};
}

// "known_hosts.json" of a bridge started with this home.
inline std::filesystem::path known_hosts_file(const std::filesystem::path& home) {
  return home / "data" / "com.brinvale.desktop" / "known_hosts.json";
}

// Writes the trusted-host file of that home with one key for the peer's host and port.
inline void trust_in_store(const std::filesystem::path& home, const SshdPeer& peer, const std::string& fingerprint) {
  std::filesystem::create_directories(known_hosts_file(home).parent_path());
  ssh::KnownHosts hosts;
  hosts.trust(ssh::host_id("127.0.0.1", peer.port()), "ssh-ed25519", fingerprint);
  hosts.save_to(known_hosts_file(home));
}

}  // namespace brinvale::testing

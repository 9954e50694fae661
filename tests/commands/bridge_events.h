#pragma once

// Calls through a bridge that keep the events arriving meanwhile, for the commands whose
// work shows in events after their answer (watchers, external edits).
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/bridge_process.h"

namespace brinvale::testing {

class EventedBridge {
 public:
  using Clock = std::chrono::steady_clock;

  explicit EventedBridge(BridgeProcess& bridge, int first_id = 1000) : bridge_(bridge), id_(first_id) {}

  // The answer without its id ({"ok": ...} or {"error": ...}); events read meanwhile are kept.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args) {
    const int id = ++id_;
    bridge_.send({{"id", id}, {"cmd", cmd}, {"args", args}});
    for (;;) {
      nlohmann::json message = bridge_.read_message(std::chrono::seconds(30));
      if (message.contains("event")) {
        events_.push_back(std::move(message));
      } else if (message.value("id", 0) == id) {
        message.erase("id");
        return message;
      }
    }
  }

  // Reads events until `done` holds (false when `limit` passed first). The check may be slow
  // (a whole tree read): between two checks the events are read on.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = Clock::now() + limit;
    for (auto next_check = Clock::now();;) {
      if (Clock::now() >= next_check) {
        if (done()) return true;
        if (Clock::now() > until) return false;
        next_check = Clock::now() + std::chrono::milliseconds(250);
      }
      try {
        nlohmann::json message = bridge_.read_message(std::chrono::milliseconds(100));
        if (message.contains("event")) events_.push_back(std::move(message));
      } catch (const std::exception&) {
        // nothing within the slice
      }
    }
  }

  // Reads events for a while: for the cases that show something does NOT happen.
  void settle(std::chrono::milliseconds time = std::chrono::milliseconds(1500)) {
    const auto until = Clock::now() + time;
    wait_until([&] { return Clock::now() > until; }, time + std::chrono::seconds(1));
  }

  // The payloads of the named event whose `key` holds `value`, in arrival order.
  std::vector<nlohmann::json> payloads(const std::string& event, const std::string& key,
                                       const nlohmann::json& value) const {
    std::vector<nlohmann::json> found;
    for (const auto& e : events_) {
      if (e["event"] == event && e["payload"][key] == value) found.push_back(e["payload"]);
    }
    return found;
  }

 private:
  BridgeProcess& bridge_;
  int id_;
  std::vector<nlohmann::json> events_;
};

}  // namespace brinvale::testing

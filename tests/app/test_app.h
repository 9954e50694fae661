#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "app/runtime.h"
#include "state/app_state.h"

namespace brinvale::testing {

// An application handle that records what commands send to the page.
class TestApp : public app::AppHandle {
 public:
  explicit TestApp(app::Runtime& runtime) : AppHandle(state::AppState::create(), runtime) {}

  void emit(const std::string& event, const app::Json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(event, payload);
  }
  void send_channel(const std::string& channel_id, app::Bytes data) override {
    std::lock_guard lock(mutex_);
    channel_messages.emplace_back(channel_id, std::move(data));
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes.push_back(code);
  }

  // Copies taken under the lock: for reading while a command still runs on another thread.
  std::vector<std::pair<std::string, nlohmann::json>> events_so_far() {
    std::lock_guard lock(mutex_);
    return events;
  }
  std::vector<int> exit_codes_so_far() {
    std::lock_guard lock(mutex_);
    return exit_codes;
  }

  // Read these directly only once no command runs.
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<std::pair<std::string, app::Bytes>> channel_messages;
  std::vector<int> exit_codes;

 private:
  std::mutex mutex_;
};

}  // namespace brinvale::testing

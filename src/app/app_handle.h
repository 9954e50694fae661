#pragma once

#include <concepts>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/answer.h"
#include "app/file_dialog.h"
#include "app/json.h"
#include "base/operation_error.h"

namespace brinvale::state {
class AppState;
}

namespace brinvale::app {

class Runtime;

// The running application as commands and background tasks see it: the shared state,
// the run time, and the host's ways of reaching the page (events, byte channels) and
// of ending the process. The window and the headless bridge each implement it.
class AppHandle {
 public:
  AppHandle(std::shared_ptr<state::AppState> state, Runtime& runtime)
      : state_(std::move(state)), runtime_(runtime) {}
  virtual ~AppHandle() = default;
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  const std::shared_ptr<state::AppState>& state() const { return state_; }
  Runtime& runtime() const { return runtime_; }

  // Sends a named event with a JSON payload to the page. Any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // A plain nlohmann::json has already sorted its keys: payloads are built as Json.
  template <std::same_as<nlohmann::json> Plain>
  void emit(const std::string& event, const Plain& payload) = delete;

  // Sends bytes over a streaming channel the page created. Any thread.
  virtual void send_channel(const std::string& channel_id, Bytes data) = 0;

  // Asks the event loop to end the application with this exit code; does not wait.
  virtual void request_exit(int code) = 0;

  // Shows the native file dialog and waits for the user: the chosen path, or nullopt when
  // the dialog was cancelled. Called from a task thread, never the host's own loop. A host
  // without dialogs throws OperationError.
  virtual std::optional<std::filesystem::path> choose_file(const FileDialogRequest&) {
    throw OperationError(kNoNativeDialogs);
  }

 private:
  std::shared_ptr<state::AppState> state_;
  Runtime& runtime_;
};

}  // namespace brinvale::app

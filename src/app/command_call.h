#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/answer.h"
#include "app/request_json.h"

namespace brinvale::app {

class AppHandle;

// The argument payload of a call: normally a JSON object; a host can also carry raw bytes.
using Payload = std::variant<nlohmann::json, Bytes>;

// Answers one call. Must be called exactly once; may be called from any thread.
using Responder = std::function<void(Answer)>;

// One call as a host (the window's bridge or the JSON-lines bridge) delivers it.
struct CommandCall {
  std::string name;
  Payload payload;
  std::shared_ptr<AppHandle> app;
  Responder respond;
  // A key the request's text gave twice inside the payload (which keeps the last): the
  // command refuses the call.
  std::optional<RepeatedKey> repeated_key{};
};

}  // namespace brinvale::app

#pragma once

#include <jsc/jsc.h>

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/command_call.h"

namespace brinvale::platform::window {

// One call as the page posts it: {cmd: "name", args: {...}}. Arguments that are a typed
// array arrive as bytes; a missing `args` is an empty object.
struct BridgeRequest {
  std::string cmd;
  app::Payload payload;
  app::RepeatedKeys repeated_keys{};
};

// The request, or the text the call is refused with when the message is not one.
std::variant<BridgeRequest, std::string> read_request(JSCValue* message);

}  // namespace brinvale::platform::window

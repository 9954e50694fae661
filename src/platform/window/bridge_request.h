#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_call.h"

namespace brinvale::platform::window {

// One call as the page posts it: {cmd: "name", args: {...}}. Arguments that are a typed
// array arrive as bytes; a missing `args` is an empty object.
struct BridgeRequest {
  std::string cmd;
  app::Payload payload;
  std::optional<app::RepeatedKey> repeated_key{};
  // Event subscriptions the page changes along with this call (`listen` and `unlisten`,
  // lists of event names beside cmd and args); they take effect before the call.
  std::vector<std::string> listen{};
  std::vector<std::string> unlisten{};
  // `withEvents: true`: the caller hands on events that come inside its reply, so waiting
  // events may travel with it (the page's invoke does; a bare postMessage does not).
  bool with_events = false;
};

// The request, or the text the call is refused with when the message is not one.
std::variant<BridgeRequest, std::string> read_request(JSCValue* message);

}  // namespace brinvale::platform::window

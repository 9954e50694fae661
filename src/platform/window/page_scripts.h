#pragma once

#include <string>
#include <string_view>

#include "app/answer.h"
#include "app/json.h"

// The scripts the host runs in the page to hand it events and channel data. Every value is
// written as a JSON literal, so no name or payload can break out of its argument.
namespace brinvale::platform::window {

// window.__BRINVALE_IPC__.emit(<name>, <payload>)
std::string event_script(std::string_view event, const app::Json& payload);
// <name>,<payload>: the arguments of that call.
std::string event_arguments(std::string_view event, const app::Json& payload);

// window.__BRINVALE_IPC__.channel(<id>, "<base64>"): the id as a number when it is one
// (the page keys its channels by number), else as a string.
std::string channel_script(std::string_view channel_id, const app::Bytes& data);

}  // namespace brinvale::platform::window

#include "platform/window/js_reply.h"

#include <string>

#include <nlohmann/json.hpp>

#include "app/base64.h"

namespace brinvale::platform::window {
namespace {

JSCValue* from_json(JSCContext* context, const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return jsc_value_new_from_json(context, text.c_str());
}

// Byte answers travel as base64 text under "bytes": the reply crosses from this process to
// the page's, and a typed array does not survive that trip as one (it arrives as a plain
// object keyed by index). The page's invoke turns the text back into a Uint8Array.
JSCValue* bytes_reply(JSCContext* context, const app::Bytes& bytes) {
  return from_json(context, {{"bytes", app::base64_encode(bytes)}});
}

}  // namespace

JSCValue* reply_value(JSCContext* context, const app::Answer& answer) {
  if (answer.is_error()) return from_json(context, {{"error", answer.error_message()}});
  if (answer.is_bytes()) return bytes_reply(context, answer.bytes_value());
  return from_json(context, {{"ok", answer.json_value()}});
}

}  // namespace brinvale::platform::window

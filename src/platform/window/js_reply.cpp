#include "platform/window/js_reply.h"

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace brinvale::platform::window {
namespace {

JSCValue* from_json(JSCContext* context, const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return jsc_value_new_from_json(context, text.c_str());
}

JSCValue* bytes_reply(JSCContext* context, const app::Bytes& bytes) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bytes.size());
  gsize length = 0;
  void* data = jsc_value_typed_array_get_data(array, &length);
  if (data != nullptr && length == bytes.size() && !bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  JSCValue* reply = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(reply, "ok", array);
  g_object_unref(array);
  return reply;
}

}  // namespace

JSCValue* reply_value(JSCContext* context, const app::Answer& answer) {
  if (answer.is_error()) return from_json(context, {{"error", answer.error_message()}});
  if (answer.is_bytes()) return bytes_reply(context, answer.bytes_value());
  return from_json(context, {{"ok", answer.json_value()}});
}

}  // namespace brinvale::platform::window

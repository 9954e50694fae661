#include "platform/window/js_reply.h"

#include "app/base64.h"
#include "app/json.h"

namespace brinvale::platform::window {
namespace {

std::string dump(const app::Json& value) {
  return value.dump(-1, ' ', false, app::Json::error_handler_t::replace);
}

}  // namespace

std::string reply_text(const app::Answer& answer) {
  if (answer.is_error()) return dump({{"error", answer.error_message()}});
  if (answer.is_bytes()) return dump({{"bytes", app::base64_encode(answer.bytes_value())}});
  // Built around the dumped value so that a big answer is not copied into a second tree.
  return R"({"ok":)" + dump(answer.json_value()) + "}";
}

JSCValue* reply_value(JSCContext* context, const std::string& text) {
  // The text holds no NUL byte: JSON escapes it.
  return jsc_value_new_string(context, text.c_str());
}

}  // namespace brinvale::platform::window

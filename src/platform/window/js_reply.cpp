#include "platform/window/js_reply.h"

#include "app/base64.h"
#include "app/json_text.h"

namespace brinvale::platform::window {
std::string reply_text(app::Answer answer) {
  if (answer.is_error()) return app::dump_json({{"error", answer.error_message()}});
  // Built around the answer's own text (moved, not copied: the frame goes into its spare room).
  if (answer.is_bytes()) return R"({"bytes":")" + app::base64_encode(answer.bytes_value()) + R"("})";
  return R"({"ok":)" + answer.take_json_text() + "}";
}

JSCValue* reply_value(JSCContext* context, const std::string& text) {
  // The text holds no NUL byte: JSON escapes it.
  return jsc_value_new_string(context, text.c_str());
}

}  // namespace brinvale::platform::window

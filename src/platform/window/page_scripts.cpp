/*
 * Builds JavaScript calls as text, passing names and payloads through literal() and channel bytes
 * through base64, whose alphabet needs no escaping inside quotes.
 */
#include "platform/window/page_scripts.h"

#include <algorithm>
#include <cctype>

#include "app/base64.h"

namespace brinvale::platform::window {
namespace {

std::string literal(const app::Json& value) {
  // Invalid UTF-8 becomes the replacement character; the default handler would throw.
  return value.dump(-1, ' ', false, app::Json::error_handler_t::replace);
}

bool is_decimal_id(std::string_view id) {
  // Fifteen digits stay below 2^53, so JavaScript holds the number exactly. "007" stays a string,
  // as a number would lose its zeros.
  return !id.empty() && id.size() <= 15 && (id == "0" || id.front() != '0') &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::string event_arguments(std::string_view event, const app::Json& payload) {
  return literal(std::string(event)) + "," + literal(payload);
}

std::string event_script(std::string_view event, const app::Json& payload) {
  return "window.__BRINVALE_IPC__.emit(" + event_arguments(event, payload) + ")";
}

std::string channel_script(std::string_view channel_id, const app::Bytes& data) {
  std::string id = is_decimal_id(channel_id) ? std::string(channel_id) : literal(std::string(channel_id));
  return "window.__BRINVALE_IPC__.channel(" + id + ",\"" + app::base64_encode(data) + "\")";
}

}  // namespace brinvale::platform::window

#include "platform/window/bridge_request.h"

#include <fmt/format.h>
#include <glib.h>

namespace brinvale::platform::window {
namespace {

app::Bytes typed_array_bytes(JSCValue* array) {
  gsize length = 0;
  auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(array, &length));
  if (data == nullptr) return {};
  return app::Bytes(data, data + length);
}

// Reads an optional list of event names; false when it is there but not a list of texts.
bool read_names(const nlohmann::json& request, const char* key, std::vector<std::string>& names) {
  auto it = request.find(key);
  if (it == request.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const auto& name : *it) {
    if (!name.is_string()) return false;
    names.push_back(name.get<std::string>());
  }
  return true;
}

}  // namespace

std::variant<BridgeRequest, std::string> read_request(JSCValue* message) {
  constexpr const char* kShape = "invalid message: expected {cmd: string, args: object}";
  if (!jsc_value_is_object(message)) return std::string(kShape);

  char* text = jsc_value_to_json(message, 0);
  app::HostRequest parsed = text != nullptr ? app::read_host_request(text) : app::HostRequest();
  g_free(text);
  nlohmann::json& request = parsed.value;
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) return std::string(kShape);
  // (The page's objects cannot give a key twice; a message built otherwise is refused like the
  // bridge's lines, one inside "args" by the command.)
  if (parsed.repeated) return fmt::format("invalid message: duplicate field `{}`", *parsed.repeated);

  BridgeRequest out{request["cmd"].get<std::string>(), nlohmann::json::object()};
  if (!read_names(request, "listen", out.listen) || !read_names(request, "unlisten", out.unlisten)) {
    return std::string(kShape);
  }
  if (auto it = request.find("withEvents"); it != request.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::string(kShape);
    out.with_events = it->get<bool>();
  }
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (args != nullptr && jsc_value_is_typed_array(args)) {
    out.payload = typed_array_bytes(args);
  } else if (auto it = request.find("args"); it != request.end() && !it->is_null()) {
    out.payload = std::move(*it);
    out.repeated_key = std::move(parsed.repeated_in_args);
  }
  if (args != nullptr) g_object_unref(args);
  return out;
}

}  // namespace brinvale::platform::window

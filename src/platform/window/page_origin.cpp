/*
 * Tests URIs by comparing their leading text, case-sensitively and without parsing them.
 */
#include "platform/window/page_origin.h"

#include <string>

#include "app/config.h"

namespace brinvale::platform::window {

bool is_local_page(std::string_view uri) {
  static const std::string prefix =
      std::string(app::config::page_origin.scheme) + "://" + std::string(app::config::page_origin.host) + "/";
  return uri.starts_with(prefix);
}

bool is_local_blob(std::string_view uri) {
  constexpr std::string_view scheme = "blob:";
  return uri.starts_with(scheme) && is_local_page(uri.substr(scheme.size()));
}

}  // namespace brinvale::platform::window

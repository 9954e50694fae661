/*
 * Loads the content-security policy, the permission grants and the embedded files once, and logs
 * how much of each there is.
 */
#include "platform/window/application_context.h"

#include <string>

#include "app/config.h"
#include "app/logging/log.h"
#include "app/permissions.h"
#include "platform/assets/assets.h"

namespace brinvale::platform::window {

void build_application_context() {
  const std::string policy = app::config::content_security_policy();
  const auto grants = app::permissions::grants();
  const auto& table = assets::embedded_assets();
  // A missing root page is only logged: the function still returns normally, and start-up goes on.
  if (!assets::serve_request(table, "/")) app::logging::warn("platform::window", "the embedded front end has no page");
  app::logging::info("platform::window", "{} {}: {} embedded files, {} permission grants, policy of {} bytes",
                app::config::product_name, app::config::version, table.size(), grants.size(), policy.size());
}

}  // namespace brinvale::platform::window

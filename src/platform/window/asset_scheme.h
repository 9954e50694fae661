#pragma once

#include <webkit2/webkit2.h>

namespace brinvale::platform::window {

// Serves the embedded front end on "brinvale://localhost/…": registers the scheme on the
// context and declares it secure and CORS-enabled, so that module scripts, Web Crypto and
// local storage work on it. Pages carry their content-security policy in the response.
void register_asset_scheme(WebKitWebContext* context);

}  // namespace brinvale::platform::window

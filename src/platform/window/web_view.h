#pragma once

#include <webkit2/webkit2.h>

#include "platform/window/options.h"

namespace brinvale::platform::window {

class WindowHost;

// The one web view of the program with everything it runs on: the persistent web context
// serving the embedded front end, the bridge, the settings, the navigation lock, and the
// WebDriver hand-over when automation is on. The page is not loaded yet. Throws
// std::filesystem::filesystem_error when the storage folders cannot be made.
WebKitWebView* build_web_view(WindowHost& host, const Options& options);

}  // namespace brinvale::platform::window

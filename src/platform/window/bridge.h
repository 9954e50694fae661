#pragma once

#include <webkit2/webkit2.h>

namespace brinvale::platform::window {

class WindowHost;

// The page's way in: the script message handler "brinvale" (with reply). Each call is
// checked against the permissions for the main window, from the embedded page or not,
// and then run as a built-in command or handed to the program's dispatcher. The host
// must outlive the content manager.
void install_bridge(WebKitUserContentManager* manager, WindowHost& host);

}  // namespace brinvale::platform::window

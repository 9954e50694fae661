#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brinvale::platform::window {

class WindowHost;

// The program's toplevel window around the web view, as the window configuration
// describes it: titled, sized and centred, without system decorations (the page draws
// its own title bar), resizable down to the minimum size, with the application icon.
// Tells the page its new size after each change ("brinvale://resize", logical pixels)
// and ends the main loop with code 0 when it is destroyed. Not shown yet.
GtkWindow* build_main_window(WindowHost& host, WebKitWebView* view);

// The icon every window of the program gets by default. Set up once, before the window.
void set_default_icon();

}  // namespace brinvale::platform::window

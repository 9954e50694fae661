#pragma once

#include <webkit2/webkit2.h>

namespace brinvale::platform::window {

// Keeps the view on the embedded front end: a navigation or new-window request to any
// address outside "brinvale://localhost/" is ignored. New windows are never opened.
void lock_navigation(WebKitWebView* view);

}  // namespace brinvale::platform::window

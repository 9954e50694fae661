#pragma once

#include <webkit2/webkit2.h>

namespace brinvale::platform::window {

// Lets the embedded page read the system clipboard (navigator.clipboard.readText() on a key
// press, the terminal's paste). Without this WebKit refuses every read of text that another
// program put there; text the page copied itself it hands over anyway. Other pages, which the
// view never shows, are still refused. WebKit reads text offered as text/plain (as GTK and Qt
// programs and the browsers offer it); a program that offers only the older X text types
// (UTF8_STRING, STRING) still pastes nothing.
void allow_clipboard_read(WebKitWebView* view);

}  // namespace brinvale::platform::window

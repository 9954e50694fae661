#pragma once

#include <webkit2/webkit2.h>

namespace brinvale::platform::window {

// Refuses drops that come from other programs (files from a file manager, text from
// another window): the view never sees them. Drag and drop inside the page is kept.
void block_foreign_drops(WebKitWebView* view);

}  // namespace brinvale::platform::window

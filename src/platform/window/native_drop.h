#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace brinvale::platform::window {

class WindowHost;

// The shell's events for files dragged in from other programs; each payload carries the
// pointer's position in physical pixels, enter and drop also the paths.
inline constexpr const char* kDragEnterEvent = "brinvale://drag-enter";
inline constexpr const char* kDragOverEvent = "brinvale://drag-over";
inline constexpr const char* kDragLeaveEvent = "brinvale://drag-leave";
inline constexpr const char* kDragDropEvent = "brinvale://drag-drop";

// Turns drags that come from other programs into those events: the view itself never sees
// them, so the web view's own handling of dropped files stays off. Drag and drop inside
// the page is kept.
void forward_foreign_drops(WebKitWebView* view, WindowHost& host);

// The local paths of a text/uri-list: "file:" URIs only, comments and other schemes left
// out, percent-escapes decoded.
std::vector<std::string> paths_from_uri_list(std::string_view text);

}  // namespace brinvale::platform::window

#pragma once

#include <optional>
#include <string_view>

#include <gdk/gdk.h>

namespace brinvale::platform::window {

// The window edge the page names when it starts a resize ("North", "SouthEast", …); nothing
// for any other text.
std::optional<GdkWindowEdge> resize_edge(std::string_view direction);

}  // namespace brinvale::platform::window

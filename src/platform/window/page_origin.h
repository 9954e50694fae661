#pragma once

#include <string_view>

namespace brinvale::platform::window {

// True when the URI is a page of the embedded bundle: "brinvale://localhost/…". Only those
// pages may call commands, and the web view navigates to nothing else.
bool is_local_page(std::string_view uri);

// True when the URI is an object URL the embedded page made itself ("blob:" and a local page
// address), such as the document shown in the preview's embedded frame.
bool is_local_blob(std::string_view uri);

}  // namespace brinvale::platform::window

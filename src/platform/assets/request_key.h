#pragma once

#include <string>
#include <string_view>

namespace brinvale::platform::assets {

// The table key a request's path part names: the query and fragment dropped, one trailing
// "/" dropped, percent-decoded (ill-formed UTF-8 replaced with U+FFFD), and the empty path
// taken as "index.html". Always begins with "/": "/404", "/icons/128x128@2x.png".
std::string request_key(std::string_view request_path);

}  // namespace brinvale::platform::assets

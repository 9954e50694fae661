#pragma once

#include <string>
#include <string_view>

namespace brinvale::embed_assets {

// The policy source admitting a script with exactly these bytes: "'sha256-<Base64>'".
std::string sha256_source(std::string_view bytes);

}  // namespace brinvale::embed_assets

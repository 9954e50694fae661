#pragma once

#include <string>
#include <string_view>

namespace brinvale::embed_assets {

// The bytes as one Brotli stream at the given quality (0-11).
std::string brotli_compress(std::string_view bytes, int quality);

}  // namespace brinvale::embed_assets

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brinvale::platform::assets {

// The MIME type to serve a file under: from its name's extension when known, else from the
// first bytes (PNG, ICO, GIF and JPEG signatures), else "application/octet-stream".
std::string content_type(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace brinvale::platform::assets

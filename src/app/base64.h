#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/answer.h"

namespace brinvale::app {

// Standard Base64 with padding.
std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(const Bytes& data) { return base64_encode(data.data(), data.size()); }

// Nothing when the text is not valid padded Base64.
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace brinvale::app

#pragma once

#include <string>
#include <string_view>

namespace brinvale::ssh {

// The bytes as UTF-8 text: each malformed sequence (the longest start of a valid
// sequence, or one stray byte) becomes U+FFFD, the rest is kept.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace brinvale::ssh

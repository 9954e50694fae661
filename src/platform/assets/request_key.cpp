/*
 * Maps a request path to a table key. The order matters: the query and the trailing slash are cut
 * from the raw text, then percent escapes become bytes, and only then is the UTF-8 repaired,
 * because escapes can produce ill-formed sequences.
 */
#include "platform/assets/request_key.h"

#include <cstddef>
#include <cstdint>

namespace brinvale::platform::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes the byte XY; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, a "/". Output is not decoded again: "%2540" ends as "%40".
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    int continuation = 0;
    // Bounds for the second byte only. E0 and F0 raise the lower one to refuse overlong forms, ED
    // lowers the upper one to refuse surrogates, and F4 lowers it to stop at U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead == 0xE0) {
      continuation = 2, low = 0xA0;
    } else if (lead == 0xED) {
      continuation = 2, high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      continuation = 2;
    } else if (lead == 0xF0) {
      continuation = 3, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      continuation = 3;
    } else if (lead == 0xF4) {
      continuation = 3, high = 0x8F;
    } else {
      // A stray continuation byte, C0, C1 or anything from F5 up cannot start a character.
      out.append(replacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < continuation; ++k, ++j) {
      if (j >= bytes.size()) {
        complete = false;
        break;
      }
      const auto c = static_cast<std::uint8_t>(bytes[j]);
      if (c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF)) {
        complete = false;
        break;
      }
    }
    if (complete) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(replacement);
    }
    // j rests on the byte that broke the sequence, which is then read afresh: E2 82 41 gives one
    // U+FFFD and "A".
    i = j;
  }
  return out;
}

}  // namespace

std::string request_key(std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the name.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = replace_invalid_utf8(percent_decode(path));
  // "/" lost its only slash above and arrives here empty.
  if (decoded.empty()) return "/index.html";
  if (decoded.front() == '/') return decoded;
  return "/" + decoded;
}

}  // namespace brinvale::platform::assets

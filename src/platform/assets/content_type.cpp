/*
 * Picks a MIME type from a file name, falling back to its leading bytes. A known extension wins
 * without the bytes being read; a missing or unknown one leads to the signature checks, which end
 * in a generic binary type.
 */
#include "platform/assets/content_type.h"

#include <algorithm>
#include <array>
#include <utility>

namespace brinvale::platform::assets {
namespace {

// Keys must be lower case, since the lookup lower-cases the extension and compares exactly. The
// count must equal the rows: spare entries would be empty pairs, and a name ending in "." would
// match one and get an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> by_extension{{
    {"css", "text/css; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"icns", "image/icns"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  if (bytes.size() < magic.size()) return false;
  // Compares as unsigned bytes; where char is signed, '\x89' would otherwise be -119 and never
  // equal 137.
  return std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::string sniffed(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  // The sv suffix keeps the length at 4; as a plain C string this would end at its first NUL and
  // match anything.
  if (starts_with(bytes, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return "image/gif";
  if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  return "application/octet-stream";
}

}  // namespace

std::string content_type(std::string_view name, std::span<const std::uint8_t> bytes) {
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept. Cutting here stops a dot in a
  // folder name, as in "/v1.2/readme", from counting as an extension.
  const std::string_view file = name.substr(name.find_last_of('/') + 1);
  const std::size_t dot = file.find_last_of('.');
  if (dot != std::string_view::npos) {
    std::string extension(file.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    auto it = std::find_if(by_extension.begin(), by_extension.end(),
                           [&](const auto& entry) { return entry.first == extension; });
    if (it != by_extension.end()) return std::string(it->second);
  }
  return sniffed(bytes);
}

}  // namespace brinvale::platform::assets

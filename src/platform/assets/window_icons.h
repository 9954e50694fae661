#pragma once

#include <cstdint>
#include <span>

// The window icons, decoded from the front end's PNG files when the program is built:
// straight-alpha RGBA, rows top to bottom, no header.
namespace brinvale::platform::assets {

inline constexpr int window_icon_side = 128;
inline constexpr int default_window_icon_side = 32;

// 128x128, 65536 bytes, from frontend/public/icon.png.
std::span<const std::uint8_t> window_icon_rgba();

// 32x32, 4096 bytes, from frontend/public/icons/32x32.png.
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace brinvale::platform::assets

#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace brinvale::embed_assets {

// The image as straight-alpha 8-bit RGBA, rows top to bottom. Throws std::runtime_error
// naming the file when it is no PNG or not `side` x `side` pixels.
std::vector<std::uint8_t> read_png_rgba(const std::filesystem::path& file, unsigned side);

}  // namespace brinvale::embed_assets

/*
 * Decodes a PNG through libpng's simplified API in two steps: the header is read first, so the
 * dimensions are checked before the pixel buffer is allocated and filled.
 */
#include "png_rgba.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <png.h>

namespace brinvale::embed_assets {

std::vector<std::uint8_t> read_png_rgba(const std::filesystem::path& file, unsigned side) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
    throw std::runtime_error(file.string() + ": not a readable PNG (" + image.message + ")");
  }
  if (image.width != side || image.height != side) {
    const std::string found = std::to_string(image.width) + "x" + std::to_string(image.height);
    png_image_free(&image);
    throw std::runtime_error(file.string() + ": the icon must be " + std::to_string(side) + "x" +
                             std::to_string(side) + " pixels, it is " + found);
  }
  // Must be set before PNG_IMAGE_SIZE, which depends on it: a 32x32 icon needs 32 * 32 * 4 = 4096
  // bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error(file.string() + ": cannot decode the PNG (" + message + ")");
  }
  // A successful finish has already released libpng's state.
  return pixels;
}

}  // namespace brinvale::embed_assets

/*
 * Checks that a PNG icon is decoded to raw pixels, and that a wrong size or another file type is
 * refused with an exception.
 */
#include "png_rgba.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_files.h"

namespace brinvale::embed_assets {
namespace {

const std::filesystem::path one_pixel = platform::assets::test::fixture_folder / "icons/mark";

TEST(PngRgba, DecodesStraightAlphaPixels) {
  // One pixel gives four bytes: red, green, blue and an alpha of 0xFF, fully opaque.
  EXPECT_EQ(read_png_rgba(one_pixel, 1), (std::vector<std::uint8_t>{0x10, 0x80, 0xF0, 0xFF}));
}

TEST(PngRgba, RefusesAnImageOfTheWrongSize) {
  try {
    read_png_rgba(one_pixel, 128);
    FAIL() << "a 1x1 image was taken for a 128x128 icon";
  } catch (const std::runtime_error& e) {
    // The message must name both the required and the actual size.
    EXPECT_NE(std::string(e.what()).find("must be 128x128 pixels, it is 1x1"), std::string::npos)
        << e.what();
  }
}

TEST(PngRgba, RefusesAFileThatIsNoPng) {
  EXPECT_THROW(read_png_rgba(platform::assets::test::fixture_folder / "robots.txt", 1),
               std::runtime_error);
}

}  // namespace
}  // namespace brinvale::embed_assets

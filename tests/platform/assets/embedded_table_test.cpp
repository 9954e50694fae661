/*
 * Checks the asset table and window icons built into the program: the start page arrives with a
 * script policy containing a hash, and the icons are raw pixels.
 */
#include <gtest/gtest.h>

#include "platform/assets/assets.h"

namespace brinvale::platform::assets {
namespace {

TEST(EmbeddedTable, ServesTheBuiltFrontEnd) {
  const auto served = serve_request(embedded_assets(), "/");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
  ASSERT_TRUE(served->csp.has_value());
  EXPECT_NE(served->csp->find("script-src 'self' 'sha256-"), std::string::npos) << *served->csp;
}

TEST(EmbeddedTable, WindowIconsAreDecodedPixels) {
  const auto icon = window_icon_rgba();
  const auto small = default_window_icon_rgba();
  // Four bytes per pixel: 65536 is 128 x 128 x 4, and 4096 is 32 x 32 x 4.
  ASSERT_EQ(icon.size(), 65536u);
  ASSERT_EQ(small.size(), 4096u);
  // A real icon has both transparent and opaque pixels.
  bool opaque = false;
  bool transparent = false;
  // Starts at 3 to visit the alpha bytes only.
  for (std::size_t i = 3; i < icon.size(); i += 4) {
    opaque = opaque || icon[i] == 0xFF;
    transparent = transparent || icon[i] == 0;
  }
  EXPECT_TRUE(opaque && transparent);
}

}  // namespace
}  // namespace brinvale::platform::assets

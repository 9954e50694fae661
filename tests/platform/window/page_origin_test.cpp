#include "platform/window/page_origin.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace brinvale::platform::window {
namespace {

TEST(PageOrigin, OnlyPagesOfTheEmbeddedBundleAreLocal) {
  const std::pair<std::string_view, bool> table[] = {
      {"brinvale://localhost/index.html", true},
      {"brinvale://localhost/", true},
      {"brinvale://localhost/sub/page.html?x=1#top", true},
      {"brinvale://localhost", false},           // no path: not a page of ours
      {"brinvale://localhost.evil.example/", false},
      {"brinvale://localhost:8080/", false},
      {"brinvale://localhost@evil.example/", false},
      {"brinvale://other/index.html", false},
      {"BRINVALE://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"http://brinvale.localhost/index.html", false},
      {"about:blank", false},
      {"data:text/html,brinvale://localhost/", false},
      {"", false},
  };
  for (const auto& [uri, local] : table) {
    EXPECT_EQ(is_local_page(uri), local) << uri;
  }
}

TEST(PageOrigin, OnlyObjectUrlsOfTheEmbeddedPageAreLocalBlobs) {
  // blob:null is the object URL of a page with an opaque origin, so it names no embedded page.
  const std::pair<std::string_view, bool> table[] = {
      {"blob:brinvale://localhost/0b6c1c52-5a3e-4a43-9f1c-2d6f0e4b7a11", true},
      {"blob:brinvale://localhost.evil.example/0b6c1c52", false},
      {"blob:https://example.invalid/0b6c1c52", false},
      {"blob:null/0b6c1c52", false},
      {"BLOB:brinvale://localhost/0b6c1c52", false},
      {"brinvale://localhost/index.html", false},
      {"blob:", false},
      {"", false},
  };
  for (const auto& [uri, local] : table) {
    EXPECT_EQ(is_local_blob(uri), local) << uri;
  }
}

}  // namespace
}  // namespace brinvale::platform::window

// The clipboard read's grant: one read for each key press the view received, none without.
#include "platform/window/clipboard_text.h"

#include <gtest/gtest.h>

namespace brinvale::platform::window {
namespace {

TEST(KeyPressGrant, LetsOneReadFollowEachKeyPress) {
  KeyPressGrant grant;
  EXPECT_FALSE(grant.take()) << "a read before any key press";
  grant.note_key_press();
  EXPECT_TRUE(grant.take());
  EXPECT_FALSE(grant.take()) << "a second read on the same key press";
  grant.note_key_press();
  grant.note_key_press();
  EXPECT_TRUE(grant.take());
  EXPECT_FALSE(grant.take());
}

}  // namespace
}  // namespace brinvale::platform::window

/*
 * Checks that resize_edge maps the eight compass names to GDK's window edges and gives an empty
 * optional for other texts.
 */
#include "platform/window/resize_edge.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace brinvale::platform::window {
namespace {

TEST(ResizeEdge, EveryDirectionThePageNamesHasItsEdge) {
  const std::pair<std::string_view, GdkWindowEdge> table[] = {
      {"North", GDK_WINDOW_EDGE_NORTH},          {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},            {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  for (const auto& [name, edge] : table) {
    EXPECT_EQ(resize_edge(name), edge) << name;
  }
}

TEST(ResizeEdge, OtherTextsAreNoEdge) {
  // These are near misses in case, spacing, word order or length, so the whole name must match;
  // "NorthSouth" joins two valid names that share no corner.
  for (std::string_view name : {"", "north", "NORTH", "North ", "NorthSouth", "EastNorth", "Center", "N"}) {
    EXPECT_EQ(resize_edge(name), std::nullopt) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace brinvale::platform::window

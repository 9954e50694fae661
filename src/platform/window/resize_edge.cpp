/*
 * Looks the direction up in a fixed table of eight names with a linear scan.
 */
#include "platform/window/resize_edge.h"

#include <array>
#include <utility>

namespace brinvale::platform::window {

std::optional<GdkWindowEdge> resize_edge(std::string_view direction) {
  // The names are matched whole and case-sensitively: "NorthEast" gives the north-east edge, while
  // "north" or "North East" runs through the table and gives nullopt.
  static constexpr std::array<std::pair<std::string_view, GdkWindowEdge>, 8> edges{{
      {"North", GDK_WINDOW_EDGE_NORTH},
      {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},
      {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
      {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
  }};
  for (const auto& [name, edge] : edges) {
    if (name == direction) return edge;
  }
  return std::nullopt;
}

}  // namespace brinvale::platform::window

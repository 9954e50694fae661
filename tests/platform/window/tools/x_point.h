#pragma once

// What the X test tools share: their first two arguments, a point on the root window, the
// display they act on, and the windows under that point.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace brinvale::testing {

struct PointOnDisplay {
  Display* display = nullptr;
  int x = 0;
  int y = 0;
};

// Reads "X Y" (root-window coordinates) and at least one argument more, and opens the
// display; on a failure says why on standard error and answers no display.
inline PointOnDisplay open_point(int argc, char** argv, const char* usage) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s X Y %s\n", argv[0], usage);
    return {};
  }
  PointOnDisplay point{nullptr, std::atoi(argv[1]), std::atoi(argv[2])};
  point.display = XOpenDisplay(nullptr);
  if (point.display == nullptr) std::fprintf(stderr, "no display\n");
  return point;
}

// The first window under the point, searching down from the root, that `wanted` takes; with
// `deepest`, the last one it takes.
inline Window window_under(Display* d, int x, int y, const std::function<bool(Window)>& wanted, bool deepest) {
  const Window root = DefaultRootWindow(d);
  Window found = None;
  Window current = root;
  for (int depth = 0; depth < 16; ++depth) {
    int cx = 0;
    int cy = 0;
    Window child = None;
    if (!XTranslateCoordinates(d, root, current, x, y, &cx, &cy, &child) || child == None) break;
    if (wanted(child)) {
      found = child;
      if (!deepest) return found;
    }
    current = child;
  }
  return found;
}

}  // namespace brinvale::testing

// A test tool: presses a key chord into the window under a point as real X input (the XTest
// extension), as a keyboard does: the pointer moves there, the window takes the input
// focus, the keys go down in order and come up in reverse. Used by the end-to-end tests
// under Xvfb where the key must reach the window through the X server, not through
// WebDriver (which hands its keys to the page past the window's own key handling).
//
//   brinvale_xtest_keys X Y KEYSYM...   (X, Y: root-window coordinates; KEYSYM: Control_L, v, ...)
//
// Exits 0 once the X server has taken the keys, 1 otherwise.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <vector>

#include "x_point.h"

int main(int argc, char** argv) {
  const auto point = brinvale::testing::open_point(argc, argv, "KEYSYM...");
  if (point.display == nullptr) return 1;
  Display* d = point.display;
  const int x = point.x;
  const int y = point.y;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "the X server has no XTest extension\n");
    return 1;
  }
  std::vector<KeyCode> keys;
  for (int i = 3; i < argc; ++i) {
    const KeySym sym = XStringToKeysym(argv[i]);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
      std::fprintf(stderr, "no key for '%s'\n", argv[i]);
      return 1;
    }
    keys.push_back(code);
  }
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XSync(d, False);
  // The deepest window under the point (a toplevel's own window under Xvfb).
  const Window target = brinvale::testing::window_under(d, x, y, [](Window) { return true; }, true);
  if (target == None) {
    std::fprintf(stderr, "no window at %d,%d\n", x, y);
    return 1;
  }
  XSetInputFocus(d, target, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  for (KeyCode code : keys) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}

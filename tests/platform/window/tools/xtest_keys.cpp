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
#include <cstdlib>
#include <vector>

namespace {

// The deepest window under the point that takes input (a toplevel's own window under Xvfb).
Window window_at(Display* d, Window root, int x, int y) {
  Window found = None;
  Window current = root;
  for (int depth = 0; depth < 16; ++depth) {
    int cx = 0;
    int cy = 0;
    Window child = None;
    if (!XTranslateCoordinates(d, root, current, x, y, &cx, &cy, &child) || child == None) break;
    found = child;
    current = child;
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s X Y KEYSYM...\n", argv[0]);
    return 1;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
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
  const Window root = DefaultRootWindow(d);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XSync(d, False);
  const Window target = window_at(d, root, x, y);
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

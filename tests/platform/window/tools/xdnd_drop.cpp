// A test tool: drags files from another X client onto the window under a point and drops
// them there, speaking the XDND protocol as a file manager does. Used by the end-to-end
// tests under Xvfb to reach the window's native drop handling.
//
//   brinvale_xdnd_drop X Y PATH...   (X, Y: root-window coordinates)
//
// Exits 0 once the target reports the drop finished and accepted, 1 otherwise.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include "x_point.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The X server hands out these numbers at run time, so they are looked up once and passed to the
// functions that need them.
struct Atoms {
  Atom aware, selection, enter, position, status, leave, drop, finished, copy, uri_list, targets;
};

Atoms intern(Display* d) {
  // False makes the server create a name it does not know yet. The names below must stay in the
  // order of the fields in Atoms, as they are assigned by position.
  auto a = [d](const char* name) { return XInternAtom(d, name, False); };
  return {a("XdndAware"), a("XdndSelection"), a("XdndEnter"), a("XdndPosition"), a("XdndStatus"), a("XdndLeave"),
          a("XdndDrop"), a("XdndFinished"), a("XdndActionCopy"), a("text/uri-list"), a("TARGETS")};
}

bool is_aware(Display* d, Window w, Atom aware) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Only the presence of the property counts, so one unit is read. For a missing property the call
  // still succeeds but leaves the type None.
  const bool found = XGetWindowProperty(d, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                        &data) == Success && type != None;
  if (data != nullptr) XFree(data);
  return found;
}

std::string file_uri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = d;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  // With an empty event mask the event goes to the client that created the target window.
  XSendEvent(d, target, False, NoEventMask, &event);
  // Xlib buffers requests, so without the flush the message could wait while pump sleeps in
  // select.
  XFlush(d);
}

// Serves the selection to whoever asks; answers true once a message of `until` arrives.
bool pump(Display* d, const Atoms& atoms, const std::string& list, Atom until, long* detail, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const int fd = ConnectionNumber(d);
  while (std::chrono::steady_clock::now() < deadline) {
    // Events that Xlib has already read no longer show on the socket, so its queue is emptied
    // before select waits.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == SelectionRequest) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = request.property;
        if (request.target == atoms.uri_list) {
          XChangeProperty(d, request.requestor, request.property, atoms.uri_list, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        } else if (request.target == atoms.targets) {
          // For format 32 Xlib expects an array of longs, which is what Atom is, and counts
          // elements, not bytes.
          const Atom offered[] = {atoms.targets, atoms.uri_list};
          XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 2);
        } else {
          // A property of None tells the requestor that this target cannot be supplied.
          reply.xselection.property = None;
        }
        // The notice goes out after the property is written, because the requestor reads the
        // property once it arrives.
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
      } else if (event.type == ClientMessage && event.xclient.message_type == until) {
        // In both XdndStatus and XdndFinished bit 0 of this word says whether the target accepts.
        if (detail != nullptr) *detail = event.xclient.data.l[1];
        return true;
      }
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // Waiting at most 20 ms lets the loop check the deadline even when no event comes.
    timeval wait{0, 20000};
    select(fd + 1, &set, nullptr, nullptr, &wait);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const auto point = brinvale::testing::open_point(argc, argv, "PATH...");
  // Exit code 2 sets wrong usage apart from a display that does not open.
  if (point.display == nullptr) return argc < 4 ? 2 : 1;
  Display* d = point.display;
  const int x = point.x;
  const int y = point.y;
  std::string list;
  for (int i = 3; i < argc; ++i) list += file_uri(argv[i]) + "\r\n";

  const Atoms atoms = intern(d);
  const Window root = DefaultRootWindow(d);
  // The window is never mapped; it only owns the selection and names the source in the messages.
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  // Ownership comes before the first message, since a target may ask for the data while the drag
  // is still over it.
  XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
  // The XDND-aware window under the point.
  const Window target = brinvale::testing::window_under(d, x, y, [&](Window w) { return is_aware(d, w, atoms.aware); }, false);
  if (target == None) {
    std::fprintf(stderr, "no drop target at %d,%d\n", x, y);
    return 1;
  }
  // x fills the upper 16 bits and y the lower: 100,50 gives 6553650. Adding 1 for the second
  // position therefore moves the pointer down one pixel.
  const long at = (static_cast<long>(x) << 16) | (y & 0xffff);
  // The top byte carries protocol version 5. Bit 0 stays clear, which says that the offered types
  // fit in the message itself.
  send(d, target, atoms.enter, static_cast<long>(source), 5L << 24, static_cast<long>(atoms.uri_list), 0, 0);
  send(d, target, atoms.position, static_cast<long>(source), 0, at, CurrentTime, static_cast<long>(atoms.copy));
  long accepted = 0;
  // This first status only has to arrive; whether the target accepts is judged after the second
  // position.
  if (!pump(d, atoms, list, atoms.status, &accepted, 5000)) {
    std::fprintf(stderr, "no status after the first position\n");
    return 1;
  }
  // A second position: the target hears the pointer move over it.
  send(d, target, atoms.position, static_cast<long>(source), 0, at + 1, CurrentTime, static_cast<long>(atoms.copy));
  if (!pump(d, atoms, list, atoms.status, &accepted, 5000) || (accepted & 1) == 0) {
    std::fprintf(stderr, "the target does not accept the drop\n");
    // Leave ends the drag for the target, so it does not go on waiting for a drop.
    send(d, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
    return 1;
  }
  send(d, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
  long finished = 0;
  // The target may fetch the file list only now, so pump has to go on serving the selection until
  // the finish message comes.
  if (!pump(d, atoms, list, atoms.finished, &finished, 10000)) {
    std::fprintf(stderr, "the drop did not finish\n");
    return 1;
  }
  XCloseDisplay(d);
  return (finished & 1) != 0 ? 0 : 1;
}

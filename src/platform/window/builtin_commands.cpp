/*
 * Runs the shell's own commands by name on the window, the event subscriptions and the clipboard.
 * Two constant tables map names to handlers: those in kBuiltins return their answer, those in
 * kDeferredBuiltins receive a callback to answer through later. A caller asks is_deferred_builtin
 * first and then picks the matching runner, since a name given to the wrong one is answered as not
 * supported. The window may be gone while the host still exists, so handlers test it for null
 * before they use it.
 */
#include "platform/window/builtin_commands.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "app/config.h"
#include "platform/window/clipboard_text.h"
#include "platform/window/gobject_cast.h"
#include "platform/window/resize_edge.h"
#include "platform/window/window_host.h"

namespace brinvale::platform::window {
namespace {

using Handler = app::Answer (*)(WindowHost&, const nlohmann::json&);

// Arguments that are not an object, an absent key and a value of another type all give nothing, so
// callers need one error for the three. Values are not converted: the number 5 does not become
// "5".
std::optional<std::string> string_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

app::Answer missing_event() { return app::Answer::error("the event name is missing or not a string"); }

app::Answer listen(WindowHost& host, const nlohmann::json& args) {
  auto event = string_arg(args, "event");
  if (!event) return missing_event();
  // The event name is all that is read from the arguments, and the null answer carries no id;
  // unlisten goes by the same name.
  host.subscriptions().listen(*event);
  return app::Answer::null();
}

app::Answer unlisten(WindowHost& host, const nlohmann::json& args) {
  auto event = string_arg(args, "event");
  if (!event) return missing_event();
  host.subscriptions().unlisten(*event);
  return app::Answer::null();
}

// Both forms reach the page's own listeners: the page is the only target there is.
app::Answer emit(WindowHost& host, const nlohmann::json& args) {
  auto event = string_arg(args, "event");
  if (!event) return missing_event();
  // `args` is known to be an object here, since string_arg found a key in it. An event without a
  // payload is still delivered, with null.
  auto payload = args.find("payload");
  host.deliver_event(*event, payload == args.end() ? nlohmann::json() : *payload);
  return app::Answer::null();
}

// The window commands answer null when the window is already gone.
template <void (*Action)(GtkWindow*)>
app::Answer on_window(WindowHost& host, const nlohmann::json&) {
  // Action is a template argument, so each use is a plain function that fits the Handler type
  // without any captured state.
  if (host.window() != nullptr) Action(host.window());
  return app::Answer::null();
}

void toggle_maximize(GtkWindow* window) {
  // Maximizing is a request to the window manager, so GTK may report the old state for a moment
  // after it; two quick toggles can both see the same state.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

app::Answer close(WindowHost& host, const nlohmann::json&) {
  // After the answer: closing destroys the view the answer goes to.
  host.main_thread().post([self = host.shared_from_this()] {
    // Tested when the task runs, because the window can go away between the post and this point.
    // gtk_window_close acts like the title bar's close button, so a delete-event handler can still
    // keep the window open.
    if (self->window() != nullptr) gtk_window_close(self->window());
  });
  return app::Answer::null();
}

app::Answer is_maximized(WindowHost& host, const nlohmann::json&) {
  return app::Answer::value(host.window() != nullptr && gtk_window_is_maximized(host.window()));
}

// The drag follows the pointer from where it is now; the page asks while button 1 is down.
std::optional<std::pair<int, int>> pointer_position(GtkWindow* window) {
  // A display, seat or pointer that is missing ends in no position, which the callers report as an
  // error. The coordinates are those of the root window, as the GTK drag calls expect.
  GdkDisplay* display = gtk_widget_get_display(gobject_cast<GtkWidget>(window));
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

app::Answer start_dragging(WindowHost& host, const nlohmann::json&) {
  if (host.window() == nullptr) return app::Answer::null();
  auto at = pointer_position(host.window());
  if (!at) return app::Answer::error("there is no pointer to drag the window with");
  // The 1 is the mouse button that must be released to end the drag. The call returns once the
  // drag has been asked for, so the page gets its answer before the drag ends.
  gtk_window_begin_move_drag(host.window(), 1, at->first, at->second, GDK_CURRENT_TIME);
  return app::Answer::null();
}

app::Answer start_resize_dragging(WindowHost& host, const nlohmann::json& args) {
  auto direction = string_arg(args, "value");
  auto edge = direction ? resize_edge(*direction) : std::nullopt;
  // The direction is checked ahead of the window, so a bad one is an error even when the window is
  // gone. The text shows the value as JSON: 5 gives "unknown resize direction 5", and an absent
  // value gives "(missing)".
  if (!edge) {
    return app::Answer::error(fmt::format("unknown resize direction {}", args.is_object() && args.contains("value")
                                                                             ? args["value"].dump()
                                                                             : std::string("(missing)")));
  }
  if (host.window() == nullptr) return app::Answer::null();
  auto at = pointer_position(host.window());
  if (!at) return app::Answer::error("there is no pointer to resize the window with");
  gtk_window_begin_resize_drag(host.window(), *edge, 1, at->first, at->second, GDK_CURRENT_TIME);
  return app::Answer::null();
}

app::Answer app_version(WindowHost&, const nlohmann::json&) {
  return app::Answer::value(std::string(app::config::version));
}

app::Answer app_name(WindowHost&, const nlohmann::json&) {
  return app::Answer::value(std::string(app::config::product_name));
}

app::Answer app_identifier(WindowHost&, const nlohmann::json&) {
  return app::Answer::value(std::string(app::config::identifier));
}

// Names are matched whole, prefix included. The bridge comes here only for names the permission
// check admits, so a new command needs a grant as well as an entry.
constexpr std::pair<std::string_view, Handler> kBuiltins[] = {
    {"plugin:app|identifier", &app_identifier},
    {"plugin:app|name", &app_name},
    {"plugin:app|version", &app_version},
    {"plugin:event|emit", &emit},
    {"plugin:event|emit_to", &emit},
    {"plugin:event|listen", &listen},
    {"plugin:event|unlisten", &unlisten},
    {"plugin:window|close", &close},
    {"plugin:window|is_maximized", &is_maximized},
    {"plugin:window|maximize", &on_window<&gtk_window_maximize>},
    {"plugin:window|minimize", &on_window<&gtk_window_iconify>},
    {"plugin:window|start_dragging", &start_dragging},
    {"plugin:window|start_resize_dragging", &start_resize_dragging},
    {"plugin:window|toggle_maximize", &on_window<&toggle_maximize>},
    {"plugin:window|unmaximize", &on_window<&gtk_window_unmaximize>},
};

using DeferredHandler = void (*)(WindowHost&, const nlohmann::json&, std::function<void(app::Answer)>);

void read_text(WindowHost& host, const nlohmann::json&, std::function<void(app::Answer)> answer) {
  // The callback is handed on to the clipboard reader, and nothing in this function answers the
  // call itself.
  read_clipboard_text(host.view(), host.key_presses(), std::move(answer));
}

// The bridge looks here first, so a name put in both tables would run from this one and its entry
// in kBuiltins would go unused.
constexpr std::pair<std::string_view, DeferredHandler> kDeferredBuiltins[] = {
    {"plugin:clipboard-manager|read_text", &read_text},
};

}  // namespace

bool is_deferred_builtin(std::string_view name) {
  for (const auto& [builtin, handler] : kDeferredBuiltins) {
    if (builtin == name) return true;
  }
  return false;
}

void run_deferred_builtin(WindowHost& host, std::string_view name, const nlohmann::json& args,
                          std::function<void(app::Answer)> answer) {
  for (const auto& [builtin, handler] : kDeferredBuiltins) {
    if (builtin == name) {
      // The callback is moved into the handler and is empty or unspecified afterwards, hence the
      // return: falling through to the error below would call it again.
      handler(host, args, std::move(answer));
      return;
    }
  }
  // An unknown name is answered at once through the callback, so the page's call does not stay
  // pending.
  answer(app::Answer::error(fmt::format("Command {} not supported", name)));
}

app::Answer run_builtin(WindowHost& host, std::string_view name, const nlohmann::json& args) {
  // A linear search over a short list; the first match wins, so a repeated name would leave its
  // later entry unreached.
  for (const auto& [builtin, handler] : kBuiltins) {
    if (builtin == name) return handler(host, args);
  }
  return app::Answer::error(fmt::format("Command {} not supported", name));
}

}  // namespace brinvale::platform::window

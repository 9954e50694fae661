/*
 * Builds the toplevel window from the configuration, puts the web view in it and connects it to
 * the host. Two signal handlers then carry the window's life to the host: size changes become page
 * events, and destruction detaches the host and ends the main loop. The window is returned hidden,
 * for the caller to show.
 */
#include "platform/window/main_window.h"

#include <cstdint>
#include <span>
#include <string>

#include "app/config.h"
#include "platform/assets/window_icons.h"
#include "platform/window/gobject_cast.h"
#include "platform/window/window_host.h"

namespace brinvale::platform::window {
namespace {

// A pixbuf over the built-in RGBA pixels (static data, so nothing is copied); null when the
// pixels do not have the expected size.
GdkPixbuf* icon_pixbuf(std::span<const std::uint8_t> rgba, int side) {
  const auto stride = static_cast<std::size_t>(side) * 4;
  // Four bytes per pixel without row padding: a side of 32 needs 128 bytes a row and 4096 in all.
  if (rgba.size() != stride * static_cast<std::size_t>(side)) return nullptr;
  return gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, static_cast<int>(stride),
                                  nullptr, nullptr);
}

// The size last told to the page. No real window is -1 wide, so the first configure event is
// always reported.
struct SizeWatch {
  WindowHost* host;
  int width = -1;
  int height = -1;
};

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* watch = static_cast<SizeWatch*>(data);
  // Configure events also come when the window merely moves; those have the same size and are not
  // passed on.
  if (event->width != watch->width || event->height != watch->height) {
    watch->width = event->width;
    watch->height = event->height;
    watch->host->deliver_event("brinvale://resize", {{"width", event->width}, {"height", event->height}});
  }
  // FALSE lets GTK's own handling of the event go on.
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* host = static_cast<WindowHost*>(data);
  // Detached first, since the window and view are going away, and only then is the loop asked to
  // end.
  host->detach();
  host->quit(0);
}

}  // namespace

void set_default_icon() {
  if (GdkPixbuf* icon = icon_pixbuf(assets::default_window_icon_rgba(), assets::default_window_icon_side)) {
    gtk_window_set_default_icon(icon);
    // GTK holds its own reference to the icon by now, so this one can go.
    g_object_unref(icon);
  }
}

GtkWindow* build_main_window(WindowHost& host, WebKitWebView* view) {
  const auto& config = app::config::main_window;
  auto* window = gobject_cast<GtkWindow>(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title(config.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_default_size(window, config.inner_size.width, config.inner_size.height);
  GdkGeometry limits{};
  limits.min_width = config.min_size.width;
  limits.min_height = config.min_size.height;
  // Only the minimum size is flagged as set, so GTK ignores the zeros in the other fields.
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, config.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);

  if (GdkPixbuf* icon = icon_pixbuf(assets::window_icon_rgba(), assets::window_icon_side)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }

  gtk_container_add(gobject_cast<GtkContainer>(window), gobject_cast<GtkWidget>(view));
  // Connected while the window is still hidden, so the size it gets when shown is reported too.
  connect_signal(window, "configure-event", &on_configure, new SizeWatch{&host});
  connect_signal(window, "destroy", &on_destroy, &host);
  host.attach(window, view);
  return window;
}

}  // namespace brinvale::platform::window

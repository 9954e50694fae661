/*
 * Turns a file drag from another program into enter, over, leave and drop events for the page. The
 * first motion asks for the dragged URI list; its arrival tells the enter, and later motions tell
 * overs. A leave waits on a short timer, which a following motion or drop cancels. The drop asks
 * for the data again and is told when that arrives. One DropState, shared by the handlers on the
 * main thread, tracks these steps, and each handler leaves drags from this process to WebKit.
 */
#include "platform/window/native_drop.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "platform/window/gobject_cast.h"
#include "platform/window/window_host.h"

namespace brinvale::platform::window {
namespace {

// GTK sends drag-leave just before drag-drop: a leave is told only when no drop follows
// within this time.
constexpr guint kLeaveDelayMs = 40;

struct DropState {
  WindowHost* host = nullptr;
  bool inside = false;     // an enter was told and no leave or drop since
  bool dropping = false;   // the data asked for is the drop's
  bool asked = false;      // the data was asked for on entering
  guint leave_timer = 0;
  int x = 0;
  int y = 0;
  std::vector<std::string> paths;
};

// A drag started in this process has a source widget; one from elsewhere has none.
bool is_foreign(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// GTK reports logical pixels and the events carry physical ones: at scale 2, the point (100, 50)
// is kept as (200, 100).
void remember_position(DropState& state, GtkWidget* widget, gint x, gint y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  state.x = x * scale;
  state.y = y * scale;
}

nlohmann::json position(const DropState& state) { return {{"x", state.x}, {"y", state.y}}; }

void tell(const DropState& state, const char* event, bool with_paths) {
  nlohmann::json payload = {{"position", position(state)}};
  if (with_paths) payload["paths"] = state.paths;
  state.host->deliver_event(event, payload);
}

void stop_leave_timer(DropState& state) {
  // Zero means no timer is running. on_leave_timeout clears the id as it fires, so a source that
  // is already gone is not removed again.
  if (state.leave_timer != 0) g_source_remove(state.leave_timer);
  state.leave_timer = 0;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!is_foreign(context)) return FALSE;
  auto& state = *static_cast<DropState*>(data);
  // The pointer is back over the view, so a leave still waiting is dropped and the page never
  // hears of it.
  stop_leave_timer(state);
  remember_position(state, widget, x, y);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // Between the request and its answer asked is set but inside is not. Motions in that gap tell
  // nothing, so the page gets the enter before the first over.
  if (!state.inside && !state.asked) {
    state.asked = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else if (state.inside) {
    tell(state, kDragOverEvent, false);
  }
  return TRUE;
}

gboolean on_leave_timeout(gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  state.leave_timer = 0;
  // While a drop waits for its data the flags are left alone; on_data resets them after telling
  // the drop.
  if (!state.dropping) {
    // A leave is told only if the page had heard the enter. A drag that went away before that just
    // resets the flags.
    const bool told = state.inside;
    state.inside = false;
    state.asked = false;
    if (told) tell(state, kDragLeaveEvent, false);
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!is_foreign(context)) return;
  // This signal has no return value to claim it with, so stopping the emission is what keeps it
  // from WebKit's class handler.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  auto& state = *static_cast<DropState*>(data);
  stop_leave_timer(state);
  state.leave_timer = g_timeout_add(kLeaveDelayMs, &on_leave_timeout, &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!is_foreign(context)) return FALSE;
  auto& state = *static_cast<DropState*>(data);
  stop_leave_timer(state);
  remember_position(state, widget, x, y);
  // Set before the request, because on_data uses it to tell the drop's data from the data asked
  // for on entering.
  state.dropping = true;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  if (!is_foreign(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto& state = *static_cast<DropState*>(data);
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* bytes = gtk_selection_data_get_data(selection);
  state.paths = length > 0 && bytes != nullptr
                    ? paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes),
                                                           static_cast<std::size_t>(length)))
                    : std::vector<std::string>{};
  if (state.dropping) {
    tell(state, kDragDropEvent, true);
    // The source hears of success only if at least one local path was found. The second flag is
    // FALSE so that it does not delete its files as after a move.
    gtk_drag_finish(context, state.paths.empty() ? FALSE : TRUE, FALSE, time);
    state.dropping = false;
    state.inside = false;
    state.asked = false;
    return;
  }
  // Data that arrives without a drop answers the request made on entering, and the enter is told
  // once.
  if (!state.inside) {
    state.inside = true;
    tell(state, kDragEnterEvent, true);
  }
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  // Text ending in a newline gives one last empty line, which is skipped. The loop ends because
  // start moves past the size after the final line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty() && line.front() != '#') {
      const std::string uri(line);
      if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    start = end + 1;
  }
  return paths;
}

void forward_foreign_drops(WebKitWebView* view, WindowHost& host) {
  auto* state = new DropState();  // lives as long as the view, which lives as long as the program
  state->host = &host;
  // Handlers connected this way run before WebKit's class handlers, so they can keep a foreign
  // drag from it.
  connect_signal(view, "drag-motion", &on_motion, state);
  connect_signal(view, "drag-leave", &on_leave, state);
  connect_signal(view, "drag-drop", &on_drop, state);
  connect_signal(view, "drag-data-received", &on_data, state);
}

}  // namespace brinvale::platform::window

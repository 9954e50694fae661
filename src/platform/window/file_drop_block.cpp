#include "platform/window/file_drop_block.h"

#include <gtk/gtk.h>

#include "platform/window/gobject_cast.h"

namespace brinvale::platform::window {
namespace {

// A drag started in this process has a source widget; one from elsewhere has none.
bool is_foreign(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

// Connected before WebKit's own handlers run (they are the class handlers), so answering
// TRUE keeps the drag from the view.
gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_foreign(context)) return FALSE;
  gdk_drag_status(context, GdkDragAction{}, time);
  return TRUE;
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!is_foreign(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

void block_foreign_drops(WebKitWebView* view) {
  connect_signal(view, "drag-motion", &on_motion, nullptr);
  connect_signal(view, "drag-drop", &on_drop, nullptr);
}

}  // namespace brinvale::platform::window

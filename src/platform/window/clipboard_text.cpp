/*
 * Lets the page read the clipboard as plain text, at most once per key press. A key press on the
 * view arms the grant, a read spends it, and GTK's callback passes the text on to the caller's
 * answer. Refusals are answered directly, without asking GTK.
 */
#include "platform/window/clipboard_text.h"

#include <string>
#include <utility>

#include "platform/window/gobject_cast.h"

namespace brinvale::platform::window {
namespace {

// How long after a key press its read may come: the page hears of the key and asks in turn.
constexpr gint64 kGrantWindowUs = 2'000'000;

gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer data) {
  static_cast<KeyPressGrant*>(data)->note_key_press();
  return FALSE;  // the key goes on to the page
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* answer = static_cast<std::function<void(app::Answer)>*>(data);
  (*answer)(app::Answer::value(std::string(text != nullptr ? text : "")));
  // The answer was put on the heap for this one callback, which therefore frees it.
  delete answer;
}

}  // namespace

void KeyPressGrant::note_key_press() {
  last_press_us_ = g_get_monotonic_time();
  taken_ = false;
}

bool KeyPressGrant::take() {
  // A press at 10.0 s lets a read through until 12.0 s. The first read spends it, so another at
  // 10.5 s is refused.
  if (taken_ || g_get_monotonic_time() - last_press_us_ > kGrantWindowUs) return false;
  taken_ = true;
  return true;
}

void watch_key_presses(WebKitWebView* view, KeyPressGrant& grant) {
  connect_signal(view, "key-press-event", &on_key_press, &grant);
}

void read_clipboard_text(WebKitWebView* view, KeyPressGrant& grant, std::function<void(app::Answer)> answer) {
  if (view == nullptr) {
    answer(app::Answer::error("The window is gone"));
    return;
  }
  // Tested after the view, so a missing window does not use up the key press.
  if (!grant.take()) {
    answer(app::Answer::error("The clipboard is read only for a key press"));
    return;
  }
  GtkClipboard* clipboard =
      gtk_clipboard_get_for_display(gtk_widget_get_display(gobject_cast<GtkWidget>(view)),
                                    gdk_atom_intern_static_string("CLIPBOARD"));
  gtk_clipboard_request_text(clipboard, &on_text, new std::function<void(app::Answer)>(std::move(answer)));
}

}  // namespace brinvale::platform::window

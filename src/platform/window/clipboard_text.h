#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "app/answer.h"

namespace brinvale::platform::window {

// The page's read of the clipboard's plain text for a paste (the terminal's Ctrl+Shift+V).
// WebKit's own clipboard read takes only text offered as text/plain, so text that xclip,
// xterm and many other X programs offer (UTF8_STRING, STRING) reads as nothing there; this
// read takes every text type GTK pastes, as the desktop's own text fields do.
//
// It is granted to key presses only: each key press the view receives lets one read follow
// within a short time, and a read without one is refused. Which page may ask at all is the
// permissions' matter (the embedded page only).
class KeyPressGrant {
 public:
  // Main thread, for every key press the view receives.
  void note_key_press();
  // Main thread: whether a read may go ahead now; a key press grants one read.
  bool take();

 private:
  gint64 last_press_us_ = 0;
  bool taken_ = true;
};

// Notes the key presses of the view in the grant (which must outlive the view).
void watch_key_presses(WebKitWebView* view, KeyPressGrant& grant);

// Reads the clipboard's text, when the grant allows, and answers it (an empty text when the
// clipboard holds none) on the main thread; the refusal otherwise.
void read_clipboard_text(WebKitWebView* view, KeyPressGrant& grant, std::function<void(app::Answer)> answer);

}  // namespace brinvale::platform::window

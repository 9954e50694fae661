#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/app_handle.h"
#include "platform/window/clipboard_text.h"
#include "platform/window/event_bundle.h"
#include "platform/window/event_subscriptions.h"
#include "platform/window/main_thread_queue.h"

namespace brinvale::platform::window {

// The application handle of the desktop window. Events, channel data and exit requests may
// come from any thread; they are carried to the GTK main thread in the order they came and
// only there touch the page or the main loop. Everything else is main-thread only.
class WindowHost final : public app::AppHandle, public std::enable_shared_from_this<WindowHost> {
 public:
  WindowHost(std::shared_ptr<state::AppState> state, app::Runtime& runtime, MainThreadQueue& main_thread);

  void emit(const std::string& event, const app::Json& payload) override;
  void send_channel(const std::string& channel_id, app::Bytes data) override;
  void request_exit(int code) override;
  // Shows the dialog on the main thread and waits here, on the calling task thread.
  std::optional<std::filesystem::path> choose_file(const app::FileDialogRequest& request) override;

  MainThreadQueue& main_thread() { return main_thread_; }

  // The window and its web view, once built; both are forgotten when the window is
  // destroyed, after which page deliveries are dropped.
  void attach(GtkWindow* window, WebKitWebView* view);
  void detach();
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  EventSubscriptions& subscriptions() { return subscriptions_; }
  // The view's key presses, which grant the page's clipboard reads.
  KeyPressGrant& key_presses() { return key_presses_; }

  // Delivers an event to the page if it listens to it. Events delivered within one turn of
  // the main loop go together (see EventBundle): with the next reply to the page's invoke
  // when one is answered first, else as one script on the next turn. Anything else sent to
  // the page (channel data) sends the waiting events first.
  void deliver_event(const std::string& event, const app::Json& payload);
  // The text to answer a call with (main thread): the waiting events go inside it when the
  // caller takes them, else to the page first as their script, so that they still come
  // before the reply.
  std::string reply_after_events(std::string reply, bool caller_takes_events);
  // A new page: no listeners, and nothing waiting for the old one.
  void reset_page();

  // Ends the main loop with this code; later requests keep the first code.
  void quit(int code);
  int exit_code() const { return exit_code_; }

 private:
  void run_script(const std::string& script);
  void send_waiting_events();

  MainThreadQueue& main_thread_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  EventSubscriptions subscriptions_;
  KeyPressGrant key_presses_;
  EventBundle events_;
  bool events_send_posted_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
};

}  // namespace brinvale::platform::window

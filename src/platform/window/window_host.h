#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/app_handle.h"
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

  // Delivers an event to the page if it listens to it.
  void deliver_event(const std::string& event, const app::Json& payload);

  // Ends the main loop with this code; later requests keep the first code.
  void quit(int code);
  int exit_code() const { return exit_code_; }

 private:
  void run_script(const std::string& script);

  MainThreadQueue& main_thread_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  EventSubscriptions subscriptions_;
  bool quitting_ = false;
  int exit_code_ = 0;
};

}  // namespace brinvale::platform::window

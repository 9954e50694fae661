/*
 * Moves work from other threads onto the GTK main thread as posted tasks, and there turns it into
 * page scripts or the end of the main loop. An event goes from emit to deliver_event, gathers in
 * events_, and leaves either inside a reply or through send_waiting_events. A null view_ stops
 * deliveries, both before attach and after detach.
 */
#include "platform/window/window_host.h"

#include <future>

#include "platform/window/file_dialog.h"
#include "platform/window/page_scripts.h"

namespace brinvale::platform::window {

WindowHost::WindowHost(std::shared_ptr<state::AppState> state, app::Runtime& runtime, MainThreadQueue& main_thread)
    : AppHandle(std::move(state), runtime), main_thread_(main_thread) {}

void WindowHost::emit(const std::string& event, const app::Json& payload) {
  // The captured shared_ptr keeps the host alive until the task has run, so the host must itself
  // be owned by a shared_ptr.
  main_thread_.post([self = shared_from_this(), event, payload] { self->deliver_event(event, payload); });
}

void WindowHost::send_channel(const std::string& channel_id, app::Bytes data) {
  // The script is built on the calling thread, which spares the main thread the base64 work.
  main_thread_.post([self = shared_from_this(), script = channel_script(channel_id, data)] {
    self->run_script(script);
  });
}

void WindowHost::request_exit(int code) {
  main_thread_.post([self = shared_from_this(), code] { self->quit(code); });
}

// Must not be called on the main thread: get() would block the loop that has to show the dialog
// and fulfil the promise.
std::optional<std::filesystem::path> WindowHost::choose_file(const app::FileDialogRequest& request) {
  auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto chosen = answer->get_future();
  main_thread_.post([request, answer] {
    show_file_dialog(request, [answer](std::optional<std::filesystem::path> path) { answer->set_value(std::move(path)); });
  });
  return chosen.get();
}

void WindowHost::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

void WindowHost::detach() {
  window_ = nullptr;
  view_ = nullptr;
  reset_page();
}

// A send that is already posted stays posted; it finds the bundle empty, or holding the new page's
// events, and both are fine.
void WindowHost::reset_page() {
  subscriptions_.clear();
  events_.clear();
}

void WindowHost::deliver_event(const std::string& event, const app::Json& payload) {
  if (view_ == nullptr || !subscriptions_.is_listened(event)) return;
  events_.add(event, payload);
  // One posted task serves all the events that gather before it runs.
  if (events_send_posted_) return;
  events_send_posted_ = true;
  main_thread_.post([self = shared_from_this()] {
    // Cleared before sending, so that the next event posts a task of its own. If a reply has taken
    // the events meanwhile, the send does nothing.
    self->events_send_posted_ = false;
    self->send_waiting_events();
  });
}

std::string WindowHost::reply_after_events(std::string reply, bool caller_takes_events) {
  if (caller_takes_events) return events_.take_into_reply(std::move(reply));
  send_waiting_events();
  return reply;
}

void WindowHost::send_waiting_events() {
  if (events_.empty() || view_ == nullptr) return;
  std::string script = events_.take_script();
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WindowHost::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  send_waiting_events();
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WindowHost::quit(int code) {
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  gtk_main_quit();
}

}  // namespace brinvale::platform::window

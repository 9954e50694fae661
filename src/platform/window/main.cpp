// brinvale: the desktop program. One GTK window shows the embedded front end in a WebKit
// view; the page calls the program's commands through the view's script message bridge.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/config.h"
#include "app/freed_memory.h"
#include "app/lifecycle.h"
#include "app/logging/log.h"
#include "app/paths.h"
#include "app/runtime.h"
#include "platform/window/application_context.h"
#include "platform/window/gobject_cast.h"
#include "platform/window/large_stack_thread.h"
#include "platform/window/main_thread_queue.h"
#include "platform/window/main_window.h"
#include "platform/window/options.h"
#include "platform/window/web_view.h"
#include "platform/window/window_host.h"
#include "state/app_state.h"

namespace {

constexpr int kStartFailure = 101;

// Ends the process with _exit, which runs no destructors or exit handlers and writes out no stdio
// buffers, hence the flush before it.
[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  ::_exit(kStartFailure);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brinvale;
  namespace win = brinvale::platform::window;

  app::ignore_sigpipe();
  app::give_large_blocks_their_own_memory();
  // Read before gtk_init, which may take the arguments it recognises out of argv.
  const win::Options options = win::parse_options(argc, argv);
  try {
    app::logging::install({.folder = app::log_dir()});
  } catch (const std::exception& e) {
    fail_start(std::string("Building the application failed: ") + e.what());
  }

  auto state = state::AppState::create();
  std::unique_ptr<app::Runtime> runtime;
  try {
    runtime = std::make_unique<app::Runtime>();
  } catch (const std::exception& e) {
    fail_start(std::string("Building the application failed: ") + e.what());
  }

  try {
    // Blocks until the work has ended, so its exceptions arrive here. ThreadStartError is itself a
    // std::exception and has to be caught first, or the general handler would report it with the
    // wrong message.
    win::run_on_large_stack(&win::build_application_context);
  } catch (const win::ThreadStartError& e) {
    fail_start(std::string("unable to create thread with 8MiB stack: ") + e.what());
  } catch (const std::exception& e) {
    fail_start(std::string("The generated application context failed during creation: ") + e.what());
  } catch (...) {
    fail_start("The generated application context failed during creation");
  }

  // GTK has to be initialised before the view and window are created. Without a usable display
  // gtk_init ends the process itself.
  gtk_init(&argc, &argv);
  // Lives until the process ends: tasks may still post to it while the process exits.
  static win::MainThreadQueue main_thread;
  auto host = std::make_shared<win::WindowHost>(state, *runtime, main_thread);

  WebKitWebView* view = nullptr;
  try {
    // The view is made before the window because build_main_window places it inside and attaches
    // both to the host.
    view = win::build_web_view(*host, options);
  } catch (const std::exception& e) {
    fail_start(std::string("Building the application failed: ") + e.what());
  }
  win::set_default_icon();
  GtkWindow* window = win::build_main_window(*host, view);
  gtk_widget_show_all(win::gobject_cast<GtkWidget>(window));
  // Loading starts once the window is built and the host attached to it, so the page has a host to
  // talk to from the beginning.
  webkit_web_view_load_uri(view, app::config::main_page_url().c_str());
  app::logging::info("platform::window", "window shown{}{}", options.automation ? ", automation allowed" : "",
                options.devtools ? ", developer tools on" : "");

  // Blocks for as long as the window is in use. Destroying the window asks the host to quit with
  // code 0, and the code is read from the host afterwards.
  gtk_main();

  // The exit event: the same clean-up as exit_app; running tasks are not awaited.
  const int code = host->exit_code();
  app::logging::info("platform::window", "exiting with code {}", code);
  state->stop_edits_and_watchers(std::nullopt);
  // _exit skips the stdio flush, so both streams are written out by hand. It also skips the
  // destructors of runtime, host and state, which is why the clean-up above is called explicitly.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

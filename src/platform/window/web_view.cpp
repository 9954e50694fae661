#include "platform/window/web_view.h"

#include <string>

#include "app/config.h"
#include "app/paths.h"
#include "platform/window/asset_scheme.h"
#include "platform/window/bridge.h"
#include "platform/window/clipboard_read.h"
#include "platform/window/clipboard_text.h"
#include "platform/window/gobject_cast.h"
#include "platform/window/native_drop.h"
#include "platform/window/navigation_lock.h"
#include "platform/window/web_storage.h"
#include "platform/window/window_host.h"

namespace brinvale::platform::window {
namespace {

// WebDriver asks for a view to drive: it gets the program's own.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WindowHost*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  const std::string name(app::config::product_name);
  webkit_application_info_set_name(info, name.c_str());
  webkit_application_info_set_version(info, app::config::version_major, app::config::version_minor,
                                      app::config::version_patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  connect_signal(session, "create-web-view", &on_create_web_view, data);
}

WebKitSettings* page_settings(const Options& options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, app::config::main_window.javascript);
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.devtools || options.automation);
  return settings;
}

// The zoom stays at 100 %: nothing in the program zooms, and no key may.
void keep_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// A new page has none of the old page's listeners.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowHost*>(data)->reset_page();
}

// window.close() in the page, or the end of a WebDriver session, closes the window.
void on_close(WebKitWebView*, gpointer data) {
  auto* host = static_cast<WindowHost*>(data);
  if (host->window() != nullptr) gtk_widget_destroy(gobject_cast<GtkWidget>(host->window()));
}

}  // namespace

WebKitWebView* build_web_view(WindowHost& host, const Options& options) {
  WebKitWebsiteDataManager* data_manager = persistent_data_manager(app::app_data_dir());
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  register_asset_scheme(context);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    connect_signal(context, "automation-started", &on_automation_started, &host);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, host);
  WebKitSettings* settings = page_settings(options);

  auto* view = gobject_cast<WebKitWebView>(g_object_new(
      webkit_web_view_get_type(), "web-context", context, "user-content-manager", content, "settings", settings,
      "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  // The context, content manager and settings are kept for the life of the process.

  // Until the page paints its theme, the view shows the default theme's background, not white.
  const GdkRGBA boot_background{0x0b / 255.0, 0x0f / 255.0, 0x19 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &boot_background);

  lock_navigation(view);
  forward_foreign_drops(view, host);
  allow_clipboard_read(view);
  watch_key_presses(view, host.key_presses());
  connect_signal(view, "notify::zoom-level", &keep_zoom, nullptr);
  connect_signal(view, "load-changed", &on_load_changed, &host);
  connect_signal(view, "close", &on_close, &host);
  return view;
}

}  // namespace brinvale::platform::window

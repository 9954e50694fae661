#include "platform/window/clipboard_read.h"

#include "platform/window/gobject_cast.h"
#include "platform/window/page_origin.h"

namespace brinvale::platform::window {
namespace {

bool is_clipboard_request(WebKitPermissionRequest* request) {
  return g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(request),
                                    webkit_clipboard_permission_request_get_type()) != FALSE;
}

// WebKit asks only about a read that the page started from a user action, and only when the
// text is not the page's own. Requests for anything else go on to WebKit's default, which
// refuses them.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!is_clipboard_request(request)) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && is_local_page(uri)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void allow_clipboard_read(WebKitWebView* view) {
  connect_signal(view, "permission-request", &on_permission_request, nullptr);
}

}  // namespace brinvale::platform::window

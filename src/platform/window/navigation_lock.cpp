/*
 * Answers WebKit's "decide-policy" signal by looking at the request's URI, and logs a warning for
 * each request it cancels. Returning FALSE leaves the decision to WebKit's default handling, TRUE
 * says that it has been made here.
 */
#include "platform/window/navigation_lock.h"

#include "app/logging/log.h"
#include "platform/window/gobject_cast.h"
#include "platform/window/page_origin.h"

namespace brinvale::platform::window {
namespace {

const char* requested_uri(WebKitPolicyDecision* decision) {
  // This cast fits the two navigation decision types; a response decision is another class, which
  // is why decide sorts out the type first.
  auto* navigation = gobject_cast<WebKitNavigationPolicyDecision>(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  const char* uri = requested_uri(decision);
  // A new-window request falls through to the block even when its address is local.
  if (uri != nullptr && (is_local_page(uri) || is_local_blob(uri)) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  app::logging::warn("platform::window", "navigation to {} blocked", uri != nullptr ? uri : "(no address)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void lock_navigation(WebKitWebView* view) { connect_signal(view, "decide-policy", &decide, nullptr); }

}  // namespace brinvale::platform::window

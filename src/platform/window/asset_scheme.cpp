/*
 * Answers WebKit's requests on the application's own URI scheme from the files embedded in the
 * program. register_asset_scheme ties serve() to a web context, which has to happen before a view
 * of that context loads a page on the scheme. serve() then finishes a request in one of two ways,
 * with a response built around the asset it found or with a not-found error.
 */
#include "platform/window/asset_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "app/config.h"
#include "app/logging/log.h"
#include "platform/assets/assets.h"
#include "platform/window/page_origin.h"

namespace brinvale::platform::window {
namespace {

constexpr std::string_view kLogTarget = "platform::window";

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  // WebKit does not take the error over, so it is freed here.
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The lookup below goes by the path alone, so the whole address is checked first; otherwise an
  // address outside the page's origin could still match a file by its path.
  if (uri == nullptr || !is_local_page(uri)) {
    finish_not_found(request, uri != nullptr ? uri : "(no address)");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::serve_request(assets::embedded_assets(), path != nullptr ? path : "/");
  if (!served) {
    app::logging::warn(kLogTarget, "no asset for {}", uri);
    finish_not_found(request, uri);
    return;
  }

  // The stream owns the body until WebKit has read it.
  auto* body = new assets::Bytes(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<assets::Bytes*>(data); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds a reference of its own, so after this it alone keeps the body alive, and the
  // free function deletes the body when the stream lets go.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  // The policy travels with the assets that have one; the others are sent without the header.
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds the response and the response holds the stream by now, so these calls drop
  // just the references made here.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(app::config::page_origin.scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace brinvale::platform::window

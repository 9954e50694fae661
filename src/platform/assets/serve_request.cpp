/*
 * Answers a request by trying candidate keys in order and wrapping the first file that unpacks.
 * The request is first reduced to a key, and served then adds the content type and, for HTML, a
 * policy extended with that page's script hashes.
 */
#include "platform/assets/serve_request.h"

#include <array>
#include <utility>

#include "app/config.h"
#include "app/logging/log.h"
#include "platform/assets/content_type.h"
#include "platform/assets/request_key.h"

namespace brinvale::platform::assets {
namespace {

constexpr std::string_view log_target = "platform::assets";

ServedAsset served(const EmbeddedAssetTable& table, std::string key, Bytes body) {
  ServedAsset asset{std::move(key), std::move(body), {}, std::nullopt};
  asset.content_type = content_type(asset.key, asset.body);
  // A prefix test, because the type carries a charset after it.
  if (asset.content_type.starts_with("text/html")) {
    asset.csp = app::config::extend_policy(app::config::content_security_policy(),
                                           table.page_hash_sources(asset.key));
  }
  return asset;
}

}  // namespace

std::optional<ServedAsset> serve_request(const EmbeddedAssetTable& table,
                                         std::string_view request_path) {
  const std::string key = request_key(request_path);
  // Used for log text only; the key always begins with "/", so dropping one character is valid.
  const std::string_view path = std::string_view(key).substr(1);

  // "/404" tries "/404", "/404.html", "/404/index.html" and then "/index.html".
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html",
                                              "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // A damaged stream also comes back as nothing, so it moves on to the next candidate like a
    // missing one.
    if (std::optional<Bytes> body = table.find_asset(candidates[i])) {
      // Passing the candidate, not the requested key, makes the type and hashes match the file
      // really sent.
      return served(table, candidates[i], std::move(*body));
    }
    // Reached only after a miss; the last one has no fallback to announce and leads to the error
    // below.
    switch (i) {
      case 0:
        app::logging::debug(log_target, "Asset `{}` not found; fallback to {}.html", path, path);
        break;
      case 1:
        app::logging::debug(log_target, "Asset `{}` not found; fallback to {}/index.html", path, path);
        break;
      case 2:
        app::logging::debug(log_target, "Asset `{}` not found; fallback to index.html", path);
        break;
      default:
        break;
    }
  }
  app::logging::error(log_target, "Asset `index.html` not found; nothing to serve for `{}`",
                 request_path);
  return std::nullopt;
}

}  // namespace brinvale::platform::assets

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/embedded_asset_table.h"

namespace brinvale::platform::assets {

struct ServedAsset {
  std::string key;                 // the key actually served
  Bytes body;
  std::string content_type;
  std::optional<std::string> csp;  // for pages only: the policy with the page's script hashes
};

// What to answer for a request's path part ("/", "/404", "/icons/a%402x.png?x#y"): the first
// present of key, key + ".html", key + "/index.html" and "/index.html". Nothing only when even
// "/index.html" is missing or damaged.
std::optional<ServedAsset> serve_request(const EmbeddedAssetTable& table,
                                         std::string_view request_path);

}  // namespace brinvale::platform::assets

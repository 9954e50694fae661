#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text_error.h"
#include "updater/settings.h"

namespace brinvale::updater {

// An address that may not be fetched; what() is the text for the user.
class UrlRefused : public TextError {
 public:
  using TextError::TextError;
};

// Whether updates may come from this host: the web domain, "www." before it, one of the exact
// hosts, or any sub-domain of the web domain; compared after lower-casing ASCII letters only
// (a trailing dot stays and so is refused).
bool is_allowed_update_host(std::string_view host, const UpdateSettings& settings);

// Checks an address to fetch an update from: not empty, a URL, no user name or password, a
// host, HTTPS, an allowed host. Returns the trimmed text; throws UrlRefused.
std::string validate_download_url(std::string_view text, const UpdateSettings& settings);

// The host the update check asks (of the service's address), or none when the build has no
// update service or its address names no host.
std::optional<std::string> update_service_host(const UpdateSettings& settings);

}  // namespace brinvale::updater

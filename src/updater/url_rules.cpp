/*
 * Decides which addresses an update may be fetched from, using libcurl's URL parser. An address
 * passes through validate_download_url, which takes it apart, refuses it at the first broken rule
 * and asks is_allowed_update_host about the host last. The allowed hosts come from the
 * UpdateSettings given with each call, so nothing is kept between calls. Refusals leave as
 * UrlRefused, while update_service_host answers with no value instead of throwing.
 */
#include "updater/url_rules.h"

#include <curl/curl.h>

#include <memory>

#include "base/ascii_case.h"
#include "base/white_space.h"

namespace brinvale::updater {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Text from curl_url_get belongs to libcurl and has to go back through curl_free, not delete or
// free.
struct CurlText {
  void operator()(char* text) const { curl_free(text); }
};
using Part = std::unique_ptr<char, CurlText>;

// The part, or none when the URL has none of it.
Part part_of(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return Part(nullptr);
  return Part(text);
}

}  // namespace

bool is_allowed_update_host(std::string_view host, const UpdateSettings& settings) {
  if (host.empty()) return false;
  const std::string lowered = ascii_lowercase(host);
  const std::string domain = ascii_lowercase(settings.web_domain);
  if (!domain.empty()) {
    if (lowered == domain || lowered == "www." + domain) return true;
    // The joined dot keeps look-alikes out: with "example.org", "dl.example.org" passes and
    // "badexample.org" does not. The size test refuses ".example.org", which has nothing before
    // the dot.
    if (lowered.size() > domain.size() + 1 && lowered.ends_with("." + domain)) return true;
  }
  for (const auto& exact : settings.exact_hosts) {
    if (lowered == ascii_lowercase(exact)) return true;
  }
  return false;
}

std::string validate_download_url(std::string_view text, const UpdateSettings& settings) {
  const std::string trimmed(trim_white_space(text));
  if (trimmed.empty()) throw UrlRefused("Update download URL is empty");
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) throw UrlRefused("Invalid update download URL: out of memory");
  // The flag lets schemes libcurl does not support through the parser, so that they reach the
  // HTTPS rule below and get its text.
  const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (parsed != CURLUE_OK) throw UrlRefused(std::string("Invalid update download URL: ") + curl_url_strerror(parsed));
  const Part user = part_of(url.get(), CURLUPART_USER);
  // An empty user name is let through, but a password part is refused even when empty.
  if ((user && *user.get() != '\0') || part_of(url.get(), CURLUPART_PASSWORD)) {
    throw UrlRefused("Update download URL must not contain credentials");
  }
  const Part host = part_of(url.get(), CURLUPART_HOST);
  if (!host || *host.get() == '\0') throw UrlRefused("Update download URL is missing a host");
  const Part scheme = part_of(url.get(), CURLUPART_SCHEME);
  if (!scheme || ascii_lowercase(scheme.get()) != "https") throw UrlRefused("Update download URL must use HTTPS");
  if (!is_allowed_update_host(host.get(), settings)) {
    throw UrlRefused(std::string("Update download host '") + host.get() + "' is not in the trusted allowlist");
  }
  return trimmed;
}

std::optional<std::string> update_service_host(const UpdateSettings& settings) {
  if (settings.base_url.empty()) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, settings.base_url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const Part host = part_of(url.get(), CURLUPART_HOST);
  if (!host || *host.get() == '\0') return std::nullopt;
  return std::string(host.get());
}

}  // namespace brinvale::updater

/*
 * Asks the configured update service for a release and reports whether it is newer than the
 * running version. check_for_updates builds the address, fetches it with each hop put through the
 * download URL rules, and gathers the body through a sink. The decoder then turns the body into a
 * ServerRelease, whose version is compared with the current one. Client and decoding errors come
 * out as UpdateCheckFailed with a text naming the stage, and to_json shapes the result for output.
 */
#include "updater/check.h"

#include "app/logging/log.h"

#include "app/request_json.h"
#include "updater/http_client.h"
#include "updater/url_rules.h"
#include "updater/version.h"
#include "app/json.h"

namespace brinvale::updater {
namespace {

// The order matters: it gives the positions in the array form and the indexes in from_values, and
// the first two are the required fields.
constexpr const char* kFields[] = {"version", "url", "notes", "pub_date", "signature"};

std::string type_error(const char* field, const char* expected) {
  return std::string("invalid type for field `") + field + "`: expected " + expected;
}

std::string required_text(const nlohmann::json& value, const char* field) {
  if (!value.is_string()) throw std::runtime_error(type_error(field, "a string"));
  return value.get<std::string>();
}

// An explicit null and an absent field end up the same, because the decoder fills gaps with a null
// value.
std::optional<std::string> optional_text(const nlohmann::json& value, const char* field) {
  if (value.is_null()) return std::nullopt;
  return required_text(value, field);
}

// Every pointer must be set. A required field sent as null fails here with a type error, whereas
// an absent one is refused earlier as missing.
ServerRelease from_values(const nlohmann::json* values[5]) {
  ServerRelease release;
  release.version = required_text(*values[0], kFields[0]);
  release.url = required_text(*values[1], kFields[1]);
  release.notes = optional_text(*values[2], kFields[2]);
  release.pub_date = optional_text(*values[3], kFields[3]);
  release.signature = optional_text(*values[4], kFields[4]);
  return release;
}


}  // namespace

ServerRelease decode_update_response(std::string_view body) {
  const app::ParsedRequest parsed = app::parse_request_json(body);
  const nlohmann::json& value = parsed.value;
  if (value.is_discarded()) throw std::runtime_error("the body is not JSON");
  static const nlohmann::json null_value;
  // These point into `parsed` or at the static null, so `parsed` must live until from_values has
  // copied the texts.
  const nlohmann::json* values[5] = {&null_value, &null_value, &null_value, &null_value, &null_value};
  if (value.is_array()) {
    // The array form goes by position, so optional fields must be written out as null: an array of
    // only version and url is refused with length 2.
    if (value.size() != 5) {
      throw std::runtime_error("invalid length " + std::to_string(value.size()) +
                               ", expected struct UpdateServerResponse with 5 elements");
    }
    for (std::size_t i = 0; i < 5; ++i) values[i] = &value[i];
    return from_values(values);
  }
  if (!value.is_object()) throw std::runtime_error("invalid type: expected struct UpdateServerResponse");
  // A JSON object keeps one value per key, so repeats show only in the parser's own list. Repeated
  // names outside kFields are let through.
  for (const auto& repeated : parsed.repeated) {
    if (!repeated.object.empty()) continue;
    for (const char* field : kFields) {
      if (repeated.key == field) throw std::runtime_error(std::string("duplicate field `") + field + "`");
    }
  }
  // Unknown keys are ignored. A missing "notes" (i = 2) stays null, while a missing "url" (i = 1)
  // throws.
  for (std::size_t i = 0; i < 5; ++i) {
    const auto found = value.find(kFields[i]);
    if (found != value.end()) {
      values[i] = &*found;
    } else if (i < 2) {
      throw std::runtime_error(std::string("missing field `") + kFields[i] + "`");
    }
  }
  return from_values(values);
}

app::Json to_json(const UpdateCheckResult& result) {
  app::Json out;
  // The 9 matches the number of keys set below; change them together.
  app::make_object(out, 9);
  out["updateAvailable"] = result.update_available;
  out["currentVersion"] = result.current_version;
  out["latestVersion"] = result.latest_version;
  out["downloadUrl"] = app::value_or_null(result.download_url);
  out["notes"] = app::value_or_null(result.notes);
  out["pubDate"] = app::value_or_null(result.pub_date);
  out["signature"] = app::value_or_null(result.signature);
  out["platform"] = kPlatform;
  out["arch"] = kArch;
  return out;
}

std::string update_check_url(const UpdateSettings& settings, std::string_view current_version) {
  // Joined with plain slashes, giving "{base}/{platform}/{arch}/1.4.0" for version 1.4.0; a base
  // ending in '/' would yield "//".
  return settings.base_url + "/" + kPlatform + "/" + kArch + "/" + std::string(current_version);
}

UpdateCheckResult check_for_updates(const UpdateSettings& settings, std::string_view current_version) {
  if (settings.base_url.empty()) throw UpdateCheckFailed("No update service is configured for this build");
  const std::string url = update_check_url(settings, current_version);
  app::logging::info("commands::updater", "Checking for updates at {}", url);
  // Optional so that construction can fail inside its own try block, with its own message, while
  // the client outlives that block.
  std::optional<HttpClient> client;
  try {
    client.emplace(settings.check_time_limit, current_version, settings.ca_file);
  } catch (const std::exception& e) {
    throw UpdateCheckFailed(std::string("Failed to initialize HTTP client: ") + e.what());
  }
  long status = 0;
  std::string body;
  ResponseSink sink{[&](const ResponseHead& head) {
                      // Stored before the answer is given, since the checks after the request need
                      // the status even when the body is declined.
                      status = head.status;
                      return status != 204 && status >= 200 && status <= 299;  // only a release is read
                    },
                    [&](std::string_view piece) {
                      body.append(piece);
                      return true;
                    }};
  try {
    client->get(url, {"Accept: application/json"},
                [&](const std::string& hop) { validate_download_url(hop, settings); }, sink);
  } catch (const HttpError& e) {
    // Once the body has begun, the server was reached, so a failure counts as a bad response and
    // not as a connection problem.
    if (e.body_started()) throw UpdateCheckFailed(std::string("Invalid update server response: ") + e.what());
    throw UpdateCheckFailed(std::string("Could not reach update server: ") + e.what());
  }
  UpdateCheckResult result;
  result.current_version = std::string(current_version);
  // The result starts out as "no update", which is what the early returns below hand back.
  result.latest_version = std::string(current_version);
  // Tested before the range check, because 204 lies within 200 to 299 but brings no body; decoding
  // the empty text would fail as not JSON.
  if (status == 204) return result;
  if (status < 200 || status > 299) throw UpdateCheckFailed("Update server returned HTTP " + std::to_string(status));
  ServerRelease release;
  try {
    release = decode_update_response(body);
  } catch (const std::exception& e) {
    throw UpdateCheckFailed(std::string("Invalid update server response: ") + e.what());
  }
  const std::string offered = reported_version(release.version);
  // A release that is not newer is no update: a replayed or stale answer cannot take the
  // program back to an older version.
  if (!is_newer_version(offered, current_version)) return result;
  // Only a newer release gets this far. With 1.4.0 running and 1.3.9 offered, the return above
  // keeps 1.4.0 as the latest version and passes on none of the release's details.
  result.update_available = true;
  result.latest_version = offered;
  result.download_url = release.url;
  result.notes = release.notes;
  result.pub_date = release.pub_date;
  result.signature = release.signature;
  return result;
}

}  // namespace brinvale::updater

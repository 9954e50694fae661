#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/json.h"
#include "base/text_error.h"
#include "updater/settings.h"

namespace brinvale::updater {

// The update service's release record (a 2xx answer other than 204).
struct ServerRelease {
  std::string version;
  std::string url;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::string> signature;
};

// Reads the record from the body: an object (unknown keys ignored, a repeated key refused) or
// an array of its five values in order, null for an absent optional one. Throws
// std::runtime_error with the reason ("missing field `url`", ...).
ServerRelease decode_update_response(std::string_view body);

struct UpdateCheckResult {
  bool update_available = false;
  std::string current_version;
  std::string latest_version;
  std::optional<std::string> download_url, notes, pub_date, signature;
};

// The result as the page reads it (camelCase keys, record order).
app::Json to_json(const UpdateCheckResult& result);

// A check that failed; what() is the answer text.
class UpdateCheckFailed : public TextError {
 public:
  using TextError::TextError;
};

// The check's address: "{base}/linux/x86_64/{version}".
std::string update_check_url(const UpdateSettings& settings, std::string_view current_version);

// Asks the update service. 204, or a release that is not strictly newer than the running
// version, is no update; every redirect stays on allowed HTTPS hosts. Throws UpdateCheckFailed.
UpdateCheckResult check_for_updates(const UpdateSettings& settings, std::string_view current_version);

}  // namespace brinvale::updater

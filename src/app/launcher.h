#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/user_error.h"

// Opening an item in the operating system's default application: on Linux through
// `xdg-open` (or `gio open` when xdg-open is missing), started without a shell and not
// waited for.
namespace brinvale::app {

// A value the launcher refuses to hand on; what() is the answer text.
class LaunchRefused : public UserError {
 public:
  using UserError::UserError;
};

// The refusal text for a target: "Refusing to open '{}': only an absolute local path or an
// http(s) address can be opened".
std::string refusal_text(std::string_view target);

// Whether the text is a web address the launcher takes: "http://" or "https://" (scheme in
// any case) followed by at least one character, and no control character or white space.
bool is_web_address(std::string_view text);

// The argument vector that opens `target` with the opener program `opener` (a list such as
// {"xdg-open"} or {"gio", "open"}). `target` must be an absolute path or a web address and
// must not begin with "-"; otherwise LaunchRefused is thrown.
std::vector<std::string> opener_argv(const std::vector<std::string>& opener, const std::string& target);

// The opener of this machine: {"xdg-open"} when xdg-open is on PATH, else {"gio", "open"}
// when gio is, else {"xdg-open"} (whose start then fails).
std::vector<std::string> default_opener();

// Starts the opener for `target` and returns at once (its output goes to the application's
// standard error); the child is reaped in the background. Throws LaunchRefused for a refused target and
// ProcessStartError when the opener cannot be started. An empty `opener` means default_opener().
void open_in_default_app(const std::string& target, const std::vector<std::string>& opener = {});

}  // namespace brinvale::app

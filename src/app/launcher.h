#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/user_error.h"

// Opening an item in the operating system's default application: on Linux through
// `xdg-open` (or `gio open` when xdg-open is missing), started without a shell. The opener
// is watched for a few seconds: one that ends with a failure in that time (no application
// for the type, a file it cannot open) is reported with what it said; one that is still
// running then is taken to have opened the item.
namespace brinvale::app {

// A value the launcher refuses to hand on; what() is the answer text.
class LaunchRefused : public UserError {
 public:
  using UserError::UserError;
};

// An opener that ran and reported that it could not open the item; what() is its own
// account ("gio: file:///…: Failed to find default application for content type …"), or
// how it ended when it said nothing.
class LaunchFailed : public UserError {
 public:
  using UserError::UserError;
};

// How long the opener is watched for a failure.
inline constexpr std::chrono::milliseconds kOpenerWatch{5000};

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

// Starts the opener for `target` (its output goes to the application's standard error) and
// returns once it has ended well, or is still running after `watch`; the child is reaped in
// the background. Throws LaunchRefused for a refused target, ProcessStartError when the
// opener cannot be started and LaunchFailed when it ends with a failure within `watch`.
// An empty `opener` means default_opener().
void open_in_default_app(const std::string& target, const std::vector<std::string>& opener = {},
                         std::chrono::milliseconds watch = kOpenerWatch);

}  // namespace brinvale::app

#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_error.h"

namespace brinvale::updater {

// The platform and processor words of the update service's paths and of the user agent.
inline constexpr const char* kPlatform = "linux";
inline constexpr const char* kArch = "x86_64";

// The most redirects one request follows.
inline constexpr int kMaxRedirects = 10;

// A request that could not be completed. `body_started` tells whether the final response's
// head had arrived (the failure then came while reading its body).
class HttpError : public TextError {
 public:
  HttpError(const std::string& text, bool body_started) : TextError(text), body_started_(body_started) {}
  bool body_started() const { return body_started_; }

 private:
  bool body_started_;
};

struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// What a request does with the final response: `on_head` once its head arrived (false: stop
// without reading the body), then `on_piece` for each piece of the body as the network
// delivers it (false: stop).
struct ResponseSink {
  std::function<bool(const ResponseHead&)> on_head;
  std::function<bool(std::string_view)> on_piece;
};

// Checks an address a redirect points to before it is requested; throws (what() the reason)
// to refuse it.
using HopCheck = std::function<void(const std::string& url)>;

// HTTPS GET over libcurl: the user agent "Brinvale/{version} (linux; x86_64)", a total
// time-out per request (connection, request and the whole body), the build's trusted
// certificate authorities, no protocol but HTTPS. Redirects are followed here, not by the
// library, each target passing `check` first, at most kMaxRedirects in a row.
class HttpClient {
 public:
  // Throws std::runtime_error with the library's text when the client cannot be made.
  HttpClient(std::chrono::milliseconds time_limit, std::string_view app_version, std::string ca_file);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const std::string& user_agent() const { return user_agent_; }

  // Returns when the body ended or the sink stopped; throws HttpError when the request failed
  // or a redirect was refused (what() then holds the refusal), and rethrows what the sink threw.
  void get(const std::string& url, const std::vector<std::string>& headers, const HopCheck& check,
           ResponseSink& sink);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string user_agent_;
  std::chrono::milliseconds time_limit_;
  std::string ca_file_;
};

}  // namespace brinvale::updater

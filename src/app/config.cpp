/*
 * Builds the page's address and content-security policy from the header's constants, and widens a
 * policy's script sources on request. extend_policy walks the text between semicolons, copies the
 * other segments unchanged and rebuilds just the first script-src directive. Nothing is stored
 * between calls; the tokens are views into the caller's policy, which must stay alive while they
 * are used.
 */
#include "app/config.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace brinvale::app::config {
namespace {

// "ipc: http://ipc.localhost https://ipc.localhost"
std::string origin_group(std::string_view scheme, std::string_view host) {
  std::string group;
  group.append(scheme).append(":");
  group.append(" http://").append(host);
  group.append(" https://").append(host);
  return group;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Runs of blanks count as one separator, and blank or empty text gives no tokens. The result
// points into `text`.
std::vector<std::string_view> split_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// The directive with the sources put in after 'self'; `leading` is the blank text the
// directive started with, kept as it was.
std::string extended_script_directive(std::string_view leading,
                                      const std::vector<std::string_view>& tokens,
                                      const std::vector<std::string>& sources) {
  // The first token is the directive's name, so `tokens` must not be empty.
  std::vector<std::string_view> values(tokens.begin() + 1, tokens.end());
  auto self = std::find(values.begin(), values.end(), "'self'");
  // The insert may move the vector's storage, so `self` is taken again from its result.
  if (self == values.end()) self = values.insert(values.begin(), "'self'");
  std::vector<std::string_view> added;
  // A source already in the directive, or given twice, is added once. "script-src 'self' a" with
  // the sources b, a, b becomes "script-src 'self' b a".
  for (const std::string& source : sources) {
    if (std::find(values.begin(), values.end(), source) != values.end()) continue;
    if (std::find(added.begin(), added.end(), source) != added.end()) continue;
    added.push_back(source);
  }
  values.insert(self + 1, added.begin(), added.end());

  std::string directive(leading);
  directive.append(tokens.front());
  for (std::string_view value : values) directive.append(" ").append(value);
  return directive;
}

}  // namespace

std::string main_page_url() {
  std::string url;
  url.append(page_origin.scheme).append("://").append(page_origin.host).append("/");
  url.append(main_window.page);
  return url;
}

std::string content_security_policy() {
  const std::string ipc = origin_group(ipc_origin.scheme, ipc_origin.host);
  const std::string page = origin_group(page_origin.scheme, page_policy_host);
  const std::string asset = origin_group(asset_origin.scheme, asset_origin.host);

  // The array's size must match the list: a spare element would be an empty string and leave a
  // stray "; " in the policy.
  const std::array<std::string, 11> directives{
      "default-src 'self' " + ipc + " " + page,
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' " + asset + " blob: data:",
      "media-src 'self' " + asset + " blob: data:",
      "frame-src 'self' blob: data:",
      "font-src 'self' data:",
      "connect-src 'self' " + ipc + " " + page,
      "worker-src 'self' blob:",
      "object-src 'none'",
      "base-uri 'self'",
  };
  std::string policy;
  for (const std::string& directive : directives) {
    if (!policy.empty()) policy.append("; ");
    policy.append(directive);
  }
  return policy;
}

std::string extend_policy(std::string_view policy, const std::vector<std::string>& script_sources) {
  std::string result;
  bool found = false;
  std::size_t start = 0;
  // The bound includes the end itself, so the empty segment after a closing ';' is visited too and
  // that ';' is written back. For "a;" the segments are "a" and "".
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view segment = policy.substr(start, end - start);
    if (start > 0) result.append(";");

    const std::vector<std::string_view> tokens = split_tokens(segment);
    // Later script-src directives are copied as they are, since browsers heed only the first of a
    // repeated directive.
    if (!found && !tokens.empty() && tokens.front() == "script-src") {
      found = true;
      std::size_t name_at = segment.find("script-src");
      result.append(extended_script_directive(segment.substr(0, name_at), tokens, script_sources));
      // A directive's trailing blanks (before the next ';') stay where they were.
      std::size_t last = segment.find_last_not_of(" \t\n\r\f");
      result.append(segment.substr(last + 1));
    } else {
      result.append(segment);
    }
    start = end + 1;
  }

  if (!found) {
    std::vector<std::string_view> tokens{"script-src"};
    std::string directive = extended_script_directive("", tokens, script_sources);
    // Trailing blanks and semicolons are cut first so that exactly one separator precedes the new
    // directive: "img-src data:; " becomes "img-src data:; script-src 'self'" plus the sources. If
    // nothing else is left, the directive is the whole policy.
    std::size_t last = result.find_last_not_of(" \t\n\r\f;");
    if (last == std::string::npos) return directive;
    result.resize(last + 1);
    result.append("; ").append(directive);
  }
  return result;
}

}  // namespace brinvale::app::config

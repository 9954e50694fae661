#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The word-level rules of the OpenSSH client configuration as the host list reads it.
// White space is Unicode white space (base/white_space.h); the text is UTF-8.
namespace brinvale::ssh::ssh_config {

// Words split at white space outside double quotes; the quote characters are dropped and
// empty words are left out: `"my server" other` gives `my server` and `other`.
std::vector<std::string> split_whitespace_respecting_quotes(std::string_view text);

// The trimmed text without one pair of enclosing double quotes.
std::string unquote_value(std::string_view text);

// `unquote_value` of the text with a leading "~" (alone, or followed by '/' or '\')
// replaced by the home folder when one is known.
std::string expand_tilde_path(std::string_view text, const std::optional<std::filesystem::path>& home);

// Whether a Host pattern matches an alias: '*' and '?' are globs over bytes, letters match
// without regard to ASCII case, and a pattern that begins with '!' never matches.
bool pattern_matches_alias(std::string_view pattern, std::string_view alias);

}  // namespace brinvale::ssh::ssh_config

/*
 * Holds the string rules that the configuration reader applies to single values and words. The
 * functions keep no state and return new strings or a plain answer. expand_tilde_path builds on
 * unquote_value, and pattern_matches_alias settles the simple patterns itself before it hands
 * lower-cased copies to glob_match.
 */
#include "ssh/ssh_config_text.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace brinvale::ssh::ssh_config {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                             [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest '*' takes one more byte and matching resumes behind it. For `a*c`
      // against `abc`, 'c' fails on 'b', the star takes 'b', and 'c' then matches.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::vector<std::string> split_whitespace_respecting_quotes(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (std::size_t n = white_space_at(text, i); n > 0 && !quoted) {
      if (!current.empty()) words.push_back(std::move(current));
      // The string was moved from, so it is cleared to be surely empty for the next word.
      current.clear();
      i += n;
      continue;
    }
    current.push_back(text[i]);
    ++i;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string unquote_value(std::string_view text) {
  text = trim_white_space(text);
  // The length check keeps a lone quote character from counting as both ends of a pair.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

std::string expand_tilde_path(std::string_view text, const std::optional<std::filesystem::path>& home) {
  std::string value = unquote_value(text);
  if (!home) return value;
  if (value == "~") return to_utf8_lossy(home->string());
  if (value.size() >= 2 && value[0] == '~' && (value[1] == '/' || value[1] == '\\')) {
    // The separator is dropped along with the '~', because joining an absolute path would discard
    // the home folder. A form such as `~bob/x` is left unchanged.
    return to_utf8_lossy((*home / value.substr(2)).string());
  }
  return value;
}

bool pattern_matches_alias(std::string_view pattern, std::string_view alias) {
  if (pattern.empty()) return alias.empty();
  if (pattern.front() == '!') return false;
  if (pattern == "*") return true;
  if (pattern.find_first_of("*?") == std::string_view::npos) return equal_ignoring_ascii_case(pattern, alias);
  return glob_match(ascii_lowercase(pattern), ascii_lowercase(alias));
}

}  // namespace brinvale::ssh::ssh_config

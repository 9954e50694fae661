/*
 * Scans HTML from left to right, without building a tree, and copies out the raw text of script
 * elements. At each '<' the scan skips a comment, consumes a whole script or style element, or
 * moves on one character. Positions index the same text throughout, and its size stands for a
 * missing tag end.
 */
#include "inline_scripts.h"

#include <cstddef>

namespace brinvale::embed_assets {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  // The subtraction is unsigned, so `at` must not exceed the text's size. `word` must be lower
  // case, since only the text is folded.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// Keeps a longer name such as `<scripts>` from matching `script`.
bool ends_tag_name(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Where the tag opened at `at` ends, just past its '>'; quoted attribute values may hold '>'.
std::size_t past_tag(std::string_view html, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

// The position of the closing tag of a raw-text element, or the end of the document.
std::size_t closing_tag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t i = html.find('<', from); i != std::string_view::npos;
       i = html.find('<', i + 1)) {
    if (i + 1 < html.size() && html[i + 1] == '/' && starts_with_nocase(html, i + 2, name) &&
        ends_tag_name(html, i + 2 + name.size())) {
      return i;
    }
  }
  return html.size();
}

}  // namespace

std::vector<std::string> script_bodies(std::string_view html) {
  std::vector<std::string> bodies;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    for (std::string_view name : {std::string_view("script"), std::string_view("style")}) {
      if (!starts_with_nocase(html, i + 1, name) || !ends_tag_name(html, i + 1 + name.size())) {
        continue;
      }
      const std::size_t body = past_tag(html, i + 1);
      // In `<script>a</script>` the body starts at 8 and closes at 9, giving "a".
      const std::size_t close = closing_tag(html, body, name);
      if (name == "script") bodies.emplace_back(html.substr(body, close - body));
      // Consuming the element keeps tag-like text inside it from being matched. With no closing
      // tag, `i` becomes the size and the next find ends the loop.
      i = close;
      break;
    }
    ++i;
  }
  return bodies;
}

}  // namespace brinvale::embed_assets
